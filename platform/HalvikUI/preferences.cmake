# What the preference panes use: the exclusions predicate of the helper's
# store, project colour schemes and the colour preview strip, hour titles,
# the build environment and the exclusions' usage-event attributes.
set(HALVIKUI_PREFERENCES_SOURCES PreferencesSupport.cpp)
set(HALVIKUI_PREFERENCES_LIBS HalvikLegacy HalvikDatabase Qt6::Widgets)
set(HALVIKUI_PREFERENCES_TESTS)
set(HALVIKUI_PREFERENCES_TEST_LIBS)
