# The real desktop's windows, applications and idle time: the X11 window
# source (xcb with EWMH, X-Resource, RandR), the idle sources (XScreenSaver,
# then D-Bus), application identity from desktop entries, and LinuxDesktop
# composing them with the accessibility source.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LINUX_XCB REQUIRED IMPORTED_TARGET
  xcb xcb-ewmh xcb-icccm xcb-res xcb-randr xcb-screensaver)
find_package(Qt6 REQUIRED COMPONENTS Gui)

list(APPEND LINUX_DESKTOP_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/IdleSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/IdleSources.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/X11IdleSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/X11WindowSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/X11WindowSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ApplicationIdentity.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ApplicationIdentity.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LinuxDesktop.h
  ${CMAKE_CURRENT_SOURCE_DIR}/LinuxDesktop.cpp)
list(APPEND LINUX_DESKTOP_LIBS PkgConfig::LINUX_XCB Qt6::Gui)

# Plain unit tests (no servers): identity lookup, coordinate conversion,
# selection.
halvik_test(linux_desktop_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ApplicationIdentityTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/LinuxDesktopUnitTests.cpp
  LIBS linux_desktop applevents)

# Tests on a private X11 desktop (label "desktop"): registered once the
# harness (tests/desktop-harness.cmake, included after this file) defines
# halvik_desktop_test. The end-to-end case runs the bundle's real helper.
function(_linux_desktop_x11_tests)
  if(NOT HALVIK_BUILD_TESTS OR NOT COMMAND halvik_desktop_test)
    return()
  endif()
  halvik_desktop_test(linux_desktop_x11_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/LinuxDesktopX11Tests.cpp
    LIBS linux_desktop PkgConfig::LINUX_XCB)
  halvik_desktop_test(linux_desktop_helper_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/LinuxDesktopHelperTests.cpp
    LIBS linux_desktop HalvikUI HalvikDatabase)
  target_compile_definitions(linux_desktop_helper_tests PRIVATE
    "HALVIK_HELPER_EXECUTABLE=\"${HALVIK_HELPER_BUNDLE}/Contents/MacOS/HalvikHelper\"")
  add_dependencies(linux_desktop_helper_tests HalvikHelper)
endfunction()
cmake_language(DEFER CALL _linux_desktop_x11_tests)
