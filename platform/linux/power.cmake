# The power provider: sound-server streams (libpulse) and logind inhibitors
# as the assertion records call detection reads.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HALVIK_LIBPULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)

list(APPEND LINUX_DESKTOP_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/LinuxPowerAssertions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/LinuxPowerAssertions.cpp)
list(APPEND LINUX_DESKTOP_LIBS PkgConfig::HALVIK_LIBPULSE)

halvik_desktop_test(linux_power_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/LinuxPowerAssertionsTests.cpp
  LIBS linux_desktop simulator call_detection)
