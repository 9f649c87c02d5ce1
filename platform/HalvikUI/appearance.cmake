# The main application's look and feel and small view extensions.
set(HALVIKUI_APPEARANCE_SOURCES Appearance.cpp ProjectHelpers.cpp DashboardAppearance.cpp)
set(HALVIKUI_APPEARANCE_LIBS appkit)
set(HALVIKUI_APPEARANCE_TESTS tests/AppearanceTests.cpp)
set(HALVIKUI_APPEARANCE_TEST_LIBS)
