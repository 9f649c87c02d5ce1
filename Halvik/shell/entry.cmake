target_sources(halvik_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationScripting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopIntegration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Launch.cpp)
target_link_libraries(halvik_shell PUBLIC Qt6::DBus Qt6::Network appkit kits HalvikDatabase HalvikUI HalvikLegacy HalvikIntegrations)

halvik_test(halvik_entry_tests
  SOURCES tests/ApplicationInstanceTests.cpp tests/DesktopIntegrationTests.cpp tests/LaunchTests.cpp
  LIBS halvik_shell
  GUI)
target_compile_definitions(halvik_entry_tests PRIVATE
  HALVIK_MAIN_EXECUTABLE="${HALVIK_MAIN_BUNDLE}/Contents/MacOS/Halvik"
  HALVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  HALVIK_CMAKE_COMMAND="${CMAKE_COMMAND}")
if(TARGET halvik_entry_tests)
  # The real-program test starts the built application.
  add_dependencies(halvik_entry_tests Halvik)
endif()

# The application delegate: launch and termination, URL commands, script
# access, backup import, preferences and sign-in.
target_sources(halvik_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppDelegateScreenshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellAdapters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/URLCommands.cpp)
target_link_libraries(halvik_shell PUBLIC halvik_main_window halvik_preferences halvik_shell_views)

halvik_test(halvik_app_delegate_tests
  SOURCES tests/URLCommandsTests.cpp tests/LaunchSequenceTests.cpp tests/MenuAndPreferencesTests.cpp
  LIBS halvik_shell
  GUI)
