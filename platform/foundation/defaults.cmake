# Property lists and user defaults.
set(FOUNDATION_DEFAULTS_SOURCES PropertyList.cpp UserDefaults.cpp)
set(FOUNDATION_DEFAULTS_LIBS foundation_core foundation_support)
set(FOUNDATION_DEFAULTS_TESTS tests/PropertyListTests.cpp tests/UserDefaultsTests.cpp)
set(FOUNDATION_DEFAULTS_TEST_LIBS)

if(HALVIK_BUILD_TESTS)
  # A second process for the cross-process tests: writes keys of a domain
  # with the profile root it inherits.
  add_executable(foundation_defaults_writer tests/UserDefaultsWriter.cpp)
  target_link_libraries(foundation_defaults_writer PRIVATE foundation_defaults)
  # The test target is made after this file is read.
  cmake_language(DEFER CALL target_compile_definitions foundation_defaults_tests PRIVATE
    "HALVIK_DEFAULTS_WRITER=\"$<TARGET_FILE:foundation_defaults_writer>\"")
  cmake_language(DEFER CALL add_dependencies foundation_defaults_tests foundation_defaults_writer)
endif()
