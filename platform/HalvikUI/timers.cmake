# The main application's side of the running timer and of time entries: the
# requests it sends the helper, the start-timer popover, the project guess,
# the popover placement, batch creation and re-applying rules, and their
# screenshots. Its tests are their own executable (HalvikUI_timers_tests).
set(HALVIKUI_TIMERS_SOURCES
  TimerNotifications.cpp
  StartTaskActivityController.cpp
  ActivityMerger.cpp
  TaskActivityPopoverPlacement.cpp
  BatchCreateTasksBehavior.cpp
  ReapplyRulesBehavior.cpp
  TimerScreenshots.cpp)
set(HALVIKUI_TIMERS_LIBS HalvikDatabase HalvikLegacy appkit rx)
set(HALVIKUI_TIMERS_TESTS)
set(HALVIKUI_TIMERS_TEST_LIBS)

halvik_test(HalvikUI_timers_tests
  SOURCES tests/TimersTestSupport.h tests/TimersTests.cpp tests/TimeEntriesTests.cpp
  LIBS HalvikUI
  GUI)
