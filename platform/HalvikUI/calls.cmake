# What call recording uses of HalvikUI: time-entry descriptors, project
# suggestions, the editor set up for a finished entry, support requests.
set(HALVIKUI_CALLS_SOURCES
  TaskActivityDescriptor.cpp
  TaskActivitySuggestionRanker.cpp
  TaskActivityEditorConfiguration.cpp
  SupportRequests.cpp)
set(HALVIKUI_CALLS_LIBS HalvikDatabase)
set(HALVIKUI_CALLS_TESTS tests/CallsServicesTests.cpp)
set(HALVIKUI_CALLS_TEST_LIBS)
