# The helper application's delegate, its status menu and its script
# commands.
target_sources(helper_extraction PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/HVHelperAppDelegate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HVHelperAppDelegateStatusItem.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HelperMainMenu.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HelperScriptingService.cpp
  # The relaunch members (their own file, with HelperRelauncher).
  ${CMAKE_CURRENT_SOURCE_DIR}/HVHelperAppDelegateRelaunch.cpp)
target_link_libraries(helper_extraction PUBLIC kits applevents call_detection HalvikIntegrations Qt6::DBus)

halvik_test(helper_app_tests
  SOURCES
    tests/HelperDelegateStartupTests.cpp
    tests/HelperDelegateStatusMenuTests.cpp
    tests/HelperDelegateScriptingTests.cpp
    tests/HelperDelegateEndToEndTests.cpp
  LIBS helper_extraction call_detection
  # These reach the desktop notification service on the shared session bus.
  RESOURCE_LOCK desktop-notifications-name)
