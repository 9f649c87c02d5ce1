# The shell's views: small view helpers, the welcome screen, the About
# window and the credits, and their screenshots.
halvik_module(halvik_shell_views
  SOURCES
    ViewHelpers.cpp
    WelcomeView.cpp
    MakersSite.cpp
    Credits.cpp
    AboutWindow.cpp
    ShellScreenshots.cpp
  PUBLIC_LIBS appkit HalvikUI HalvikLegacy HalvikDatabase rx foundation halvik_dashboard_model Qt6::Widgets)

halvik_test(halvik_shell_views_tests
  SOURCES
    tests/ViewHelpersTests.cpp
    tests/WelcomeViewTests.cpp
    tests/AboutAndCreditsTests.cpp
  LIBS halvik_shell_views
  GUI)
target_compile_definitions(halvik_shell_views_tests PRIVATE HALVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
