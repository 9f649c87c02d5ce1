# The private desktop for the tests of the real providers: a test-support
# library (PrivateDesktop, DesktopTestClient), the Qt test client program,
# and halvik_desktop_test() to register a test executable that uses them.
if(NOT HALVIK_BUILD_TESTS)
  function(halvik_desktop_test name)
  endfunction()
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Widgets DBus)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HALVIK_HARNESS_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)

add_executable(halvik_desktop_test_client ${CMAKE_CURRENT_SOURCE_DIR}/tests/DesktopTestClient.cpp)
target_link_libraries(halvik_desktop_test_client PRIVATE Qt6::Widgets PkgConfig::HALVIK_HARNESS_XCB)

add_library(linux_desktop_testsupport STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrivateDesktop.h
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrivateDesktop.cpp)
target_include_directories(linux_desktop_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(linux_desktop_testsupport PUBLIC Qt6::Core Qt6::DBus PRIVATE PkgConfig::HALVIK_HARNESS_XCB)
target_compile_definitions(linux_desktop_testsupport PRIVATE
  HALVIK_DESKTOP_TEST_CLIENT_PATH="$<TARGET_FILE:halvik_desktop_test_client>")
add_dependencies(linux_desktop_testsupport halvik_desktop_test_client)

# halvik_desktop_test(NAME SOURCES ... LIBS ... [GUI] [RESOURCE_LOCK name])
# Like halvik_test, for tests on a private desktop: linked with the harness,
# labelled "desktop", and without QT_QPA_PLATFORM forced for the clients
# (the harness gives them the xcb platform on its own display).
function(halvik_desktop_test name)
  cmake_parse_arguments(ARG "GUI" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE halvik_test_main_gui linux_desktop_testsupport ${ARG_LIBS})
  else()
    target_link_libraries(${name} PRIVATE halvik_test_main linux_desktop_testsupport ${ARG_LIBS})
  endif()
  add_dependencies(${name} halvik_desktop_test_client)
  target_compile_definitions(${name} PRIVATE
    HALVIK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    HALVIK_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set(_properties LABELS desktop TIMEOUT 180)
  if(ARG_RESOURCE_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${_properties})
endfunction()

halvik_desktop_test(linux_desktop_harness_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrivateDesktopTests.cpp)
