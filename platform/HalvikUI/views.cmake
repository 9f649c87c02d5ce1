# Plain painted views of the main window (solid colour and separator lines,
# the content background, the missing-timeline explanation) and rounding to
# device pixels.
set(HALVIKUI_VIEWS_SOURCES
  PixelRounding.cpp
  SolidBackgroundView.cpp
  EmptyTimelineExplainerView.cpp)
set(HALVIKUI_VIEWS_LIBS HalvikLegacy appkit)
set(HALVIKUI_VIEWS_TESTS tests/ViewsTests.cpp)
set(HALVIKUI_VIEWS_TEST_LIBS)
