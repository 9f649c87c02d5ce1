# The tracking side of HalvikUI: the tracking loop, the activity writer, the
# running timer and the helper's status texts, housekeeping, updates, URLs.
set(HALVIKUI_TRACKING_SOURCES
  Hint.cpp
  TrackingState.cpp
  ActivityStore.cpp
  ActivityWriter.cpp
  OngoingTaskActivityManager.cpp
  InfoLogger.cpp
  HelperHelper.cpp
  StatusItemInfoProvider.cpp
  TaskActivityQuickStartProvider.cpp
  UpdateHandler.cpp
  URLHandler.cpp
  AddOrEditTaskActivityController.cpp)
set(HALVIKUI_TRACKING_LIBS activity_records HalvikLegacy simulator applevents Qt6::Widgets)
set(HALVIKUI_TRACKING_TESTS
  tests/TrackingTestSupport.h
  tests/TrackingActivityWriterTests.cpp
  tests/TrackingInfoLoggerTests.cpp
  tests/TrackingOngoingTaskTests.cpp
  tests/TrackingServicesTests.cpp
  tests/TrackingTaskEditorTests.cpp)
set(HALVIKUI_TRACKING_TEST_LIBS)
