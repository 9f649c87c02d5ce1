# The main window's timeline: its data (complete timelines of rows built from
# the activity list view model), the painted view and its controller. Its
# tests are their own executable (HalvikUI_timeline_tests).
set(HALVIKUI_TIMELINE_SOURCES
  timeline/TimelineModel.cpp
  timeline/TimelineDataSource.cpp
  timeline/TimelineView.cpp
  timeline/TimelineViewController.cpp
  timeline/TimelineScreenshots.cpp
  IntegrationEventViewModel.cpp)
set(HALVIKUI_TIMELINE_LIBS HalvikDatabase rx appkit)
set(HALVIKUI_TIMELINE_TESTS)
set(HALVIKUI_TIMELINE_TEST_LIBS)
halvik_test(HalvikUI_timeline_tests
  SOURCES timeline/tests/TimelineTests.cpp timeline/tests/IntegrationEventViewModelTests.cpp
  LIBS HalvikUI GUI)
