# The activity lists' model: the time totals rule, rows and group
# specifiers, the grouping modes and the hierarchical and flat holders. Its
# tests are their own executable (HalvikUI_activitylists_tests).
set(HALVIKUI_ACTIVITYLISTS_SOURCES
  activitylists/TimeTotals.cpp
  activitylists/ActivityModel.cpp
  activitylists/GroupingModes.cpp
  activitylists/ActivityHolders.cpp
  activitylists/UnifiedGroupingSettingsController.cpp
  activitylists/ActivityListCells.cpp
  activitylists/ProjectSelectionView.cpp)
set(HALVIKUI_ACTIVITYLISTS_LIBS HalvikDatabase HalvikLegacy rx appkit Qt6::Widgets)
set(HALVIKUI_ACTIVITYLISTS_TESTS)
set(HALVIKUI_ACTIVITYLISTS_TEST_LIBS)
halvik_test(HalvikUI_activitylists_tests
  SOURCES activitylists/tests/ActivityListsTests.cpp
  LIBS HalvikUI GUI)
