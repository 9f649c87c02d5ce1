# The main window's header and the pieces of its no-data text: styled text,
# the empty-state text, the label with links, the project-and-time header and
# the calendar event source the timeline reads.
# Its tests are their own executable (HalvikUI_nodata_tests).
set(HALVIKUI_NODATA_SOURCES
  AttributedString.cpp
  EmptyState.cpp
  TextFieldWithLinkSupport.cpp
  ProjectAndTimeHeaderView.cpp
  ProjectAndTimeHeaderScreenshots.cpp
  AppleCalendarEventSource.cpp)
# The calendar source reads .ics files with libical: a maintained RFC 5545
# parser that also expands recurrences.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HALVIK_LIBICAL REQUIRED IMPORTED_TARGET libical)
set(HALVIKUI_NODATA_LIBS HalvikDatabase HalvikLegacy kits rx appkit PkgConfig::HALVIK_LIBICAL)
set(HALVIKUI_NODATA_TESTS)
set(HALVIKUI_NODATA_TEST_LIBS)
halvik_test(HalvikUI_nodata_tests
  SOURCES tests/EmptyStateAndLinkTests.cpp tests/ProjectAndTimeHeaderTests.cpp
    tests/AppleCalendarEventSourceTests.cpp
  LIBS HalvikUI GUI)
