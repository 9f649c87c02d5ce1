# Self-relaunch and update watching; the window and icon dumps. (The
# delegate's relaunch members, HVHelperAppDelegateRelaunch.cpp, are added
# with the delegate's own sources.)
target_sources(helper_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HelperRelauncher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationDumper.cpp)

halvik_test(helper_relaunch_dumps_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/RelaunchTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RelaunchIntegrationTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DumpWindowsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DumpIconTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RelaunchDelegateTests.cpp
  LIBS helper_app)
