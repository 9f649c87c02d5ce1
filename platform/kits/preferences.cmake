# The preferences window (panes under a toolbar): a module of its own, since
# it builds on the view layer that the other kits do without.
halvik_module(kits_preferences
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PreferencesWindowController.cpp
  PUBLIC_LIBS appkit foundation Qt6::Widgets)
