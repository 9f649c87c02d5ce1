# The grouping lists' models (projects and filters of the main window) and
# the demo profile's data.
set(HALVIKUI_GROUPING_SOURCES
  GroupingListViewModel.cpp
  PasteboardIDWrapper.cpp
  PopoverViewController.cpp
  ViewExtensions.cpp
  GroupingRows.cpp
  GroupingEditorController.cpp
  PredicateEditorViewController.cpp
  DeviceSelection.cpp
  DemoData.cpp)
set(HALVIKUI_GROUPING_LIBS HalvikDatabase HalvikLegacy rx appkit Qt6::Widgets)
set(HALVIKUI_GROUPING_TESTS tests/DemoDataTests.cpp tests/GroupingModelTests.cpp tests/PredicateEditorTests.cpp)
set(HALVIKUI_GROUPING_TEST_LIBS)
