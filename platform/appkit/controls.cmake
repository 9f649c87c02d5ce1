# The view layer's layout and controls: constraint layout and edge pinning,
# stack and split views, buttons, segmented controls, progress indicators,
# the search toolbar item, popovers, open and save panels, the pasteboard and
# drag destinations, collection-view items, and their screenshots.
target_sources(appkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/detail/LinearSolver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StackView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pasteboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SegmentedControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgressIndicator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Popover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Panels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchToolbarItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SplitViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CollectionViewItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlsScreenshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Bindings.cpp)
# The segmented control's selection is a relay.
target_link_libraries(appkit PUBLIC rx)

halvik_test(appkit_controls_tests
  SOURCES
    tests/LayoutTests.cpp
    tests/PasteboardTests.cpp
    tests/ControlsTests.cpp
    tests/PopoverTests.cpp
    tests/SplitViewAndPanelsTests.cpp
    tests/ControlsScreenshotsTests.cpp
    tests/BindingsTests.cpp
  LIBS appkit
  GUI)
