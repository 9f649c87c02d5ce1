# Shared build helpers.

# halvik_module(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per platform module; its folder's parent is on the include
# path, so callers write #include "foundation/UserDefaults.h".
function(halvik_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()
endfunction()

# halvik_test(NAME SOURCES ... LIBS ... [GUI] [RESOURCE_LOCK name])
# One GoogleTest executable per module; every test runs with its own
# HALVIK_HOME (made by the test main), so tests never touch a real profile.
# RESOURCE_LOCK keeps the executable's tests from running at the same time as
# other tests holding the same lock (for a resource shared across profiles,
# such as a well-known name on the session bus).
function(halvik_test name)
  if(NOT HALVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE halvik_test_main_gui ${ARG_LIBS})
  else()
    target_link_libraries(${name} PRIVATE halvik_test_main ${ARG_LIBS})
  endif()
  target_compile_definitions(${name} PRIVATE
    HALVIK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    HALVIK_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set(_properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  if(ARG_RESOURCE_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${_properties})
endfunction()

# halvik_bundle(TARGET BUNDLE_DIR PLIST_TEMPLATE IDENTIFIER EXECUTABLE)
# Lays an executable out as <bundle>/Contents/{Info.plist,MacOS/<exe>,Resources}.
function(halvik_bundle target bundle_dir plist_template identifier executable)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${executable}
    RUNTIME_OUTPUT_DIRECTORY ${bundle_dir}/Contents/MacOS)
  set(HALVIK_BUNDLE_IDENTIFIER ${identifier})
  set(HALVIK_BUNDLE_EXECUTABLE ${executable})
  configure_file(${plist_template} ${bundle_dir}/Contents/Info.plist @ONLY)
  file(MAKE_DIRECTORY ${bundle_dir}/Contents/Resources)
  target_compile_definitions(${target} PRIVATE HALVIK_BUNDLE_IDENTIFIER="${identifier}")
endfunction()
