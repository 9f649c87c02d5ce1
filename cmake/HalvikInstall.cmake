# Installation: the bundles as the build lays them out, under
# <prefix>/lib/halvik; a command in <prefix>/bin; the main application's
# desktop entry (halvik2 URLs and backup packages), the backup package's MIME
# type and the icon under <prefix>/share. The helper's autostart entry is
# installed as a template only (<prefix>/share/halvik/autostart): launch at
# login is the user's choice, made in the preferences.
include(GNUInstallDirs)

set(HALVIK_INSTALL_BUNDLE_DIR "${CMAKE_INSTALL_LIBDIR}/halvik")

install(DIRECTORY ${HALVIK_MAIN_BUNDLE}
  DESTINATION ${HALVIK_INSTALL_BUNDLE_DIR}
  USE_SOURCE_PERMISSIONS
  COMPONENT bundles)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${HALVIK_INSTALL_BUNDLE_DIR}/Halvik.app/Contents/MacOS/Halvik\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/halvik\" SYMBOLIC)
  " COMPONENT bundles)

# The entries name the installed executables; the prefix is known only when
# installing (CPack installs into /usr), so they are written then.
set(_desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
install(CODE "
  set(HALVIK_DESKTOP_TEMPLATES \"${_desktop}\")
  set(HALVIK_INSTALL_BUNDLE_DIR \"${HALVIK_INSTALL_BUNDLE_DIR}\")
  set(HALVIK_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  " COMPONENT desktop)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HalvikInstallDesktop.cmake COMPONENT desktop)
install(FILES ${_desktop}/info.kestrova.Halvik2.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/app/info.kestrova.Halvik2.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT desktop)

# A Debian package of everything above.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "halvik")
set(CPACK_PACKAGE_VENDOR "Kestrova")
set(CPACK_PACKAGE_CONTACT "Halvik maintainers <halvik@kestrova.info>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Automatic time tracker for the desktop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6svg6 (>= 6.4), libqt6network6 (>= 6.4), libqt6printsupport6 (>= 6.4), libsqlite3-0, shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_COMPONENTS_ALL bundles desktop)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
