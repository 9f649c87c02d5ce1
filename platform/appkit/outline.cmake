# Outline and table views: the one adapter over QTreeView that every list
# of the main application uses.
target_sources(appkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OutlineView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutlineViewScreenshots.cpp)

halvik_test(appkit_outline_tests
  SOURCES
    tests/OutlineViewTests.cpp
  LIBS appkit
  GUI)
