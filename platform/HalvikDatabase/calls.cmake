# What call recording reaches through the database framework: the user
# notification types (from the usernotifications module).
target_link_libraries(HalvikDatabase PUBLIC usernotifications)
