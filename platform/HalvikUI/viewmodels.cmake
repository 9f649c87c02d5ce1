# The main window's activity-list view models: activity predicates, the
# unfiltered and filtered lists, their derived totals and the batch preview.
# Its tests are their own executable (HalvikUI_viewmodels_tests).
set(HALVIKUI_VIEWMODELS_SOURCES
  ActivityPredicate.cpp
  ActivityListViewModel.cpp
  BatchCreateTaskPreviewFactory.cpp)
set(HALVIKUI_VIEWMODELS_LIBS HalvikDatabase rx)
set(HALVIKUI_VIEWMODELS_TESTS)
set(HALVIKUI_VIEWMODELS_TEST_LIBS)
halvik_test(HalvikUI_viewmodels_tests
  SOURCES tests/ActivityListViewModelTests.cpp tests/BatchCreateTaskPreviewTests.cpp
  LIBS HalvikUI)
