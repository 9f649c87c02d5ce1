# The controller and window core: view and window controllers, windows,
# toolbars, storyboards and nibs, target/action and the responder chain.
target_sources(appkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Toolbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Storyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TargetAction.cpp)
# Windows answer their delegate's undo manager (the database's).
target_link_libraries(appkit PUBLIC HalvikDatabase applevents)

halvik_test(appkit_views_tests
  SOURCES
    tests/ViewControllerTests.cpp
    tests/WindowTests.cpp
    tests/ResponderChainTests.cpp
    tests/StoryboardTests.cpp
  LIBS appkit HalvikUI
  GUI)
