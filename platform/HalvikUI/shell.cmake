# The main application shell's stand-ins: recap and time-entry links, the
# onboarding and what's-new windows, sample categories, analytics upload.
set(HALVIKUI_SHELL_SOURCES
  TimeRecapNotifier.cpp
  EditTimeEntryFromURLCommand.cpp
  OnboardingWindowControllerV2.cpp
  SampleCategories.cpp)
set(HALVIKUI_SHELL_LIBS appkit HalvikLegacy HalvikDatabase)
set(HALVIKUI_SHELL_TESTS)
set(HALVIKUI_SHELL_TEST_LIBS)
