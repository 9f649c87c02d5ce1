# The AT-SPI accessibility source: element trees of other applications read
# over the accessibility bus. Its method calls go through libdbus on the
# calling thread; the bus's signals through QtDBus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HALVIK_LIBDBUS REQUIRED IMPORTED_TARGET GLOBAL dbus-1)

list(APPEND LINUX_DESKTOP_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/AtspiSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/AtspiSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AtspiMapping.h
  ${CMAKE_CURRENT_SOURCE_DIR}/AtspiMapping.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AtspiWire.h
  ${CMAKE_CURRENT_SOURCE_DIR}/AtspiWire.cpp)
list(APPEND LINUX_DESKTOP_LIBS PkgConfig::HALVIK_LIBDBUS)

# Unit tests of the translation tables and of the source without a bus.
halvik_test(linux_atspi_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/AtspiMappingTests.cpp
  LIBS linux_desktop)

# The source against a real accessibility bus and the test client on a
# private desktop (label "desktop"; the harness is included before this file).
if(HALVIK_BUILD_TESTS AND COMMAND halvik_desktop_test)
  halvik_desktop_test(linux_atspi_desktop_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/AtspiDesktopTests.cpp
    LIBS linux_desktop)
  # The sampler reading the frontmost window through the source.
  halvik_desktop_test(linux_atspi_sampler_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/AtspiSamplerTests.cpp
    LIBS linux_desktop helper_extraction)
endif()
