# The grouping lists' models (projects and filters of the main window) and
# the demo profile's data.
set(HALVIKUI_GROUPING_SOURCES
  GroupingListViewModel.cpp
  DemoData.cpp)
set(HALVIKUI_GROUPING_LIBS HalvikDatabase rx)
set(HALVIKUI_GROUPING_TESTS tests/DemoDataTests.cpp)
set(HALVIKUI_GROUPING_TEST_LIBS)
