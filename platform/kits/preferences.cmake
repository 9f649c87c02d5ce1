# The preferences window (panes under a toolbar) and the shortcut recorder:
# a module of its own, since it builds on the view layer that the other kits
# do without.
halvik_module(kits_preferences
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PreferencesWindowController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShortcutRecorderView.cpp
  PUBLIC_LIBS kits appkit foundation Qt6::Widgets)

halvik_test(kits_preferences_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ShortcutRecorderTests.cpp
  LIBS kits_preferences
  GUI)
