# Wayland sessions: the wlroots toplevel manager as a window source and the
# compositor's idle notifications, over libwayland-client with client code
# wayland-scanner generates at build time; and the choice of the session's
# sources (X11 or Wayland).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LINUX_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
if(NOT WAYLAND_PROTOCOLS_DIR)
  set(WAYLAND_PROTOCOLS_DIR /usr/share/wayland-protocols)
endif()
set(KDE_PROTOCOLS_DIR /usr/share/plasma-wayland-protocols)

set(_wayland_generated ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${_wayland_generated})
set(_wayland_protocol_sources)
# name → XML description
foreach(pair
    "wlr-foreign-toplevel-management-unstable-v1|${CMAKE_CURRENT_SOURCE_DIR}/protocols/wlr-foreign-toplevel-management-unstable-v1.xml"
    "ext-idle-notify-v1|${WAYLAND_PROTOCOLS_DIR}/staging/ext-idle-notify/ext-idle-notify-v1.xml"
    "kde-idle|${KDE_PROTOCOLS_DIR}/idle.xml")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 _name)
  list(GET pair 1 _xml)
  add_custom_command(
    OUTPUT ${_wayland_generated}/${_name}-client-protocol.h ${_wayland_generated}/${_name}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${_xml} ${_wayland_generated}/${_name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${_xml} ${_wayland_generated}/${_name}-protocol.c
    DEPENDS ${_xml}
    COMMENT "wayland-scanner ${_name}")
  list(APPEND _wayland_protocol_sources
    ${_wayland_generated}/${_name}-client-protocol.h ${_wayland_generated}/${_name}-protocol.c)
endforeach()

add_library(linux_wayland_protocols STATIC ${_wayland_protocol_sources})
target_include_directories(linux_wayland_protocols PUBLIC ${_wayland_generated})
target_link_libraries(linux_wayland_protocols PUBLIC PkgConfig::LINUX_WAYLAND)

list(APPEND LINUX_DESKTOP_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/WaylandClient.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WaylandClient.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WaylandWindowSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WaylandWindowSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WaylandIdleSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WaylandIdleSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ReportedWindows.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ReportedWindows.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/KWinWindowSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/KWinWindowSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/GnomeShellWindowSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/GnomeShellWindowSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowSourceChoice.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowSourceChoice.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QtPlatformChoice.h
  ${CMAKE_CURRENT_SOURCE_DIR}/QtPlatformChoice.cpp)
list(APPEND LINUX_DESKTOP_LIBS linux_wayland_protocols)

# Unit tests: the choice of sources, the idle clock, finding a window's owner.
halvik_test(linux_wayland_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/WaylandUnitTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ReportedWindowsTests.cpp
  LIBS linux_desktop)

# On private compositors (label "desktop"; the harness is included before
# this file): sway (headless backend), KWin (kwin_wayland --virtual) and
# GNOME Shell (--headless), with the Qt test client as a native Wayland client.
if(HALVIK_BUILD_TESTS AND COMMAND halvik_desktop_test)
  add_library(linux_wayland_testsupport STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrivateSway.h
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrivateSway.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrivateCompositors.h
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrivateCompositors.cpp)
  target_link_libraries(linux_wayland_testsupport PUBLIC linux_desktop_testsupport linux_desktop)
  foreach(pair
      "linux_wayland_sway_tests|WaylandSwayTests.cpp"
      "linux_wayland_kwin_tests|WaylandKWinTests.cpp"
      "linux_wayland_gnome_tests|WaylandGnomeShellTests.cpp")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 _test)
    list(GET pair 1 _source)
    halvik_desktop_test(${_test}
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${_source}
      LIBS linux_wayland_testsupport)
  endforeach()
  # End to end: the bundle's real helper in the sway, KWin and GNOME Shell sessions.
  halvik_desktop_test(linux_wayland_helper_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/HelperRun.h
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/WaylandSwayHelperTests.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/WaylandDesktopsHelperTests.cpp
    LIBS linux_wayland_testsupport HalvikUI HalvikDatabase)
  target_compile_definitions(linux_wayland_helper_tests PRIVATE
    "HALVIK_HELPER_EXECUTABLE=\"${HALVIK_HELPER_BUNDLE}/Contents/MacOS/HalvikHelper\"")
  add_dependencies(linux_wayland_helper_tests HalvikHelper)
endif()
