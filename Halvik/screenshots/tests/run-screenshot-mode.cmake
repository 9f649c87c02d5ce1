# Runs "Halvik --screenshots" into a new folder with a new profile and checks
# that it succeeded and wrote the windows' pictures.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/home")
set(ENV{HALVIK_HOME} "${OUT}/home")
execute_process(
  COMMAND "${HALVIK}" --screenshots "${OUT}/png"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 240)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Halvik --screenshots failed (${status}):\n${out}\n${err}")
endif()
foreach(name main-window main-window-dark main-window-empty main-window-empty-dark preferences-window-empty preferences-window-empty-dark
             main-window-details main-window-vertical-timeline main-window-week-explainer main-window-no-data)
  if(NOT EXISTS "${OUT}/png/${name}.png")
    message(FATAL_ERROR "missing ${name}.png:\n${out}\n${err}")
  endif()
endforeach()
file(GLOB written "${OUT}/png/*.png")
list(LENGTH written count)
message(STATUS "${count} screenshots written")
