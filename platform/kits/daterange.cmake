# The date-range picker: its value (no widgets) and the control with its
# expanded picker and screenshots.
halvik_module(kits_daterange
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DateRangePickerValue.cpp
  PUBLIC_LIBS HalvikDatabase_values foundation Qt6::Core)

halvik_module(kits_daterangepicker
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DateRangePickerView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DateRangePickerScreenshots.cpp
  PUBLIC_LIBS kits_daterange kits appkit HalvikLegacy foundation Qt6::Widgets)

# The local zone is Berlin's, so the tests cross its clock changes.
halvik_test(kits_daterange_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/DateRangePickerValueTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DateRangePickerViewTests.cpp
  LIBS kits_daterangepicker
  GUI)
