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
  ${CMAKE_CURRENT_LIST_DIR}/Printing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchToolbarItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SplitViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CollectionViewItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlsScreenshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Bindings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharingService.cpp)
# The segmented control's selection is a relay; print operations and their
# panels are Qt's print support.
target_link_libraries(appkit PUBLIC rx Qt6::PrintSupport)

halvik_test(appkit_controls_tests
  SOURCES
    tests/LayoutTests.cpp
    tests/PasteboardTests.cpp
    tests/ControlsTests.cpp
    tests/PopoverTests.cpp
    tests/SplitViewAndPanelsTests.cpp
    tests/PrintingTests.cpp
    tests/ControlsScreenshotsTests.cpp
    tests/BindingsTests.cpp
    tests/StackViewTeardownTests.cpp
  LIBS appkit
  GUI)

# Sharing a text and a picture: the services, the mailer's arguments, the
# private attachment, copying and saving.
halvik_test(appkit_sharing_tests
  SOURCES tests/SharingTests.cpp
  LIBS appkit
  GUI)
