# The helper application's delegate (its own file is the module's first
# source), its status menu and its script commands.
target_sources(helper_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/HVHelperAppDelegateStatusItem.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HelperMainMenu.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HelperScriptingService.cpp
  # The relaunch members (their own file, with HelperRelauncher).
  ${CMAKE_CURRENT_SOURCE_DIR}/HVHelperAppDelegateRelaunch.cpp)
target_link_libraries(helper_app PUBLIC kits applevents HalvikIntegrations Qt6::DBus)

halvik_test(helper_app_tests
  SOURCES
    tests/HelperDelegateStartupTests.cpp
    tests/HelperDelegateStatusMenuTests.cpp
    tests/HelperDelegateScriptingTests.cpp
    tests/HelperDelegateEndToEndTests.cpp
    tests/HelperProgramTests.cpp
  LIBS helper_app call_detection
  # These reach the desktop notification service on the shared session bus.
  RESOURCE_LOCK desktop-notifications-name)
if(TARGET helper_app_tests)
  # The program tests run the built helper.
  target_compile_definitions(helper_app_tests PRIVATE
    "HALVIK_HELPER_EXECUTABLE=\"${HALVIK_HELPER_BUNDLE}/Contents/MacOS/HalvikHelper\"")
  add_dependencies(helper_app_tests HalvikHelper)
endif()
