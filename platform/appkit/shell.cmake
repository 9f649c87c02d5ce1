# The shell's shared presentation pieces: error presentation and the
# progress sheet.
target_sources(appkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ErrorLogger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgressSheet.cpp)

halvik_test(appkit_shell_tests
  SOURCES
    tests/ErrorLoggerAndProgressSheetTests.cpp
  LIBS appkit
  GUI)
