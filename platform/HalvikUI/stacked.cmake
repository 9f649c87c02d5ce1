# Stacked-element pages: a view controller laying out texts, spacers, images
# and custom views in a column.
set(HALVIKUI_STACKED_SOURCES
  StackedElementsViewController.cpp)
set(HALVIKUI_STACKED_LIBS appkit)
set(HALVIKUI_STACKED_TESTS)
set(HALVIKUI_STACKED_TEST_LIBS)

halvik_test(HalvikUI_stacked_tests
  SOURCES
    tests/StackedElementsTests.cpp
  LIBS HalvikUI
  GUI)
