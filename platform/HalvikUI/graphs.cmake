# The dashboard's charts over the chart layer (platform/charts): graph
# values, formatters, chart builders and styling, the pie view controller,
# hover overlays and the chart gallery's screenshots. Its tests are their
# own executable (HalvikUI_graphs_tests).
set(HALVIKUI_GRAPHS_SOURCES
  StackViewController.cpp
  graphs/GraphValues.cpp
  graphs/ChartFormatters.cpp
  graphs/ChartBuilders.cpp
  graphs/ChartOverlays.cpp
  graphs/PieChartViewController.cpp
  graphs/GraphScreenshots.cpp)
set(HALVIKUI_GRAPHS_LIBS charts HalvikDatabase HalvikLegacy appkit Qt6::Widgets)
set(HALVIKUI_GRAPHS_TESTS)
set(HALVIKUI_GRAPHS_TEST_LIBS)
halvik_test(HalvikUI_graphs_tests
  SOURCES graphs/tests/GraphsTests.cpp graphs/tests/ChartOverlayTests.cpp
  LIBS HalvikUI GUI)
