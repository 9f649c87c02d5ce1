# The dashboard's charts over the chart layer (platform/charts): graph
# values, formatters, chart builders and styling, the pie view controller,
# hover overlays and the chart gallery's screenshots; the Overview's time
# lists (the table per local hour and its folds) and chart providers. Their
# tests are two executables (HalvikUI_graphs_tests, HalvikUI_timelists_tests).
set(HALVIKUI_GRAPHS_SOURCES
  StackViewController.cpp
  graphs/GraphValues.cpp
  graphs/ChartFormatters.cpp
  graphs/ChartBuilders.cpp
  graphs/ChartOverlays.cpp
  graphs/PieChartViewController.cpp
  graphs/GraphScreenshots.cpp
  graphs/ActivityHourTable.cpp
  graphs/TimeGroupedActivityList.cpp
  graphs/ChartProviders.cpp)
set(HALVIKUI_GRAPHS_LIBS charts HalvikDatabase HalvikLegacy appkit Qt6::Widgets)
set(HALVIKUI_GRAPHS_TESTS)
set(HALVIKUI_GRAPHS_TEST_LIBS)
halvik_test(HalvikUI_graphs_tests
  SOURCES graphs/tests/GraphsTests.cpp graphs/tests/ChartOverlayTests.cpp
  LIBS HalvikUI GUI)
# The time lists, their table and the chart providers.
halvik_test(HalvikUI_timelists_tests
  SOURCES graphs/tests/TimeListsTests.cpp
  LIBS HalvikUI GUI)
