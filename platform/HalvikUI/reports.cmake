# The reports: the column report's columns and engine, the Advanced
# report's settings, the settings controllers of the Reports layout, and
# the report writers (their own library, tested alone, over libxlsxwriter).
find_package(PkgConfig REQUIRED)
pkg_check_modules(HALVIK_XLSXWRITER REQUIRED IMPORTED_TARGET GLOBAL xlsxwriter)

halvik_module(HalvikReportWriters
  SOURCES
    reports/writers/ReportFormats.cpp
    reports/writers/ReportWriter.cpp
    reports/writers/XlsxReportWriter.cpp
  PUBLIC_LIBS foundation Qt6::Core
  PRIVATE_LIBS PkgConfig::HALVIK_XLSXWRITER)

set(HALVIKUI_REPORTS_SOURCES
  reports/ReportColumns.cpp
  reports/ReportEngine.cpp
  reports/ReportSettings.cpp
  reports/ExportSettings.cpp
  reports/ReportControllers.cpp)
set(HALVIKUI_REPORTS_LIBS HalvikReportWriters appkit rx Qt6::Widgets)
set(HALVIKUI_REPORTS_TESTS)
set(HALVIKUI_REPORTS_TEST_LIBS)

if(HALVIK_BUILD_TESTS)
  # Reading an XLSX back (tests only): the zip reader of zlib's minizip.
  pkg_check_modules(HALVIK_MINIZIP REQUIRED IMPORTED_TARGET GLOBAL minizip)
  halvik_test(HalvikReportWriters_tests
    SOURCES reports/writers/tests/ReportWritersTests.cpp
    LIBS HalvikReportWriters PkgConfig::HALVIK_MINIZIP)
  halvik_test(HalvikUI_reports_tests
    SOURCES reports/tests/ReportsTests.cpp
    LIBS HalvikUI GUI)
endif()
