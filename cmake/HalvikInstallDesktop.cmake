# Runs at install time: writes the desktop entries naming the installed
# executables (the prefix is known only now; CPack installs into /usr).

# As a desktop entry's Exec key wants a path: quoted when it holds a
# reserved character, with the key's escapes.
function(halvik_quote_exec path out)
  if(path MATCHES "[^A-Za-z0-9/._+-]")
    string(REPLACE "\\" "\\\\\\\\" path "${path}")
    string(REPLACE "\"" "\\\\\"" path "${path}")
    string(REPLACE "`" "\\\\`" path "${path}")
    string(REPLACE "$" "\\\\$" path "${path}")
    set(path "\"${path}\"")
  endif()
  string(REPLACE "%" "%%" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

set(_root "${CMAKE_INSTALL_PREFIX}/${HALVIK_INSTALL_BUNDLE_DIR}/Halvik.app/Contents")
set(_share "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${HALVIK_INSTALL_DATADIR}")

halvik_quote_exec("${_root}/MacOS/Halvik" HALVIK_DESKTOP_EXEC)
configure_file("${HALVIK_DESKTOP_TEMPLATES}/info.kestrova.Halvik2.desktop.in"
  "${_share}/applications/info.kestrova.Halvik2.desktop" @ONLY)
message(STATUS "Installing: ${_share}/applications/info.kestrova.Halvik2.desktop")

halvik_quote_exec("${_root}/Library/LoginItems/HalvikHelper.app/Contents/MacOS/HalvikHelper" HALVIK_DESKTOP_EXEC)
configure_file("${HALVIK_DESKTOP_TEMPLATES}/info.kestrova.HalvikHelper.desktop.in"
  "${_share}/halvik/autostart/info.kestrova.HalvikHelper.desktop" @ONLY)
message(STATUS "Installing: ${_share}/halvik/autostart/info.kestrova.HalvikHelper.desktop")
