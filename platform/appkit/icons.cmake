# Symbols and named images (our own SVG drawings under resources/icons,
# compiled in), system colours and text styles, and the icon screenshots.
target_sources(appkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SystemSymbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemColors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IconScreenshots.cpp)
target_link_libraries(appkit PUBLIC Qt6::Svg)
file(GLOB HALVIK_ICON_FILES CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}/resources/icons
  ${PROJECT_SOURCE_DIR}/resources/icons/*.svg
  ${PROJECT_SOURCE_DIR}/resources/icons/color/*.svg
  ${PROJECT_SOURCE_DIR}/resources/icons/app/*.svg)
set(_halvik_icon_paths "")
foreach(_icon IN LISTS HALVIK_ICON_FILES)
  set(_path ${PROJECT_SOURCE_DIR}/resources/icons/${_icon})
  set_source_files_properties(${_path} PROPERTIES QT_RESOURCE_ALIAS ${_icon})
  list(APPEND _halvik_icon_paths ${_path})
endforeach()
qt_add_resources(appkit halvik_icons PREFIX /icons FILES ${_halvik_icon_paths})

halvik_test(appkit_icons_tests
  SOURCES tests/SystemSymbolsTests.cpp
  LIBS appkit
  GUI)
target_compile_definitions(appkit_icons_tests PRIVATE HALVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
