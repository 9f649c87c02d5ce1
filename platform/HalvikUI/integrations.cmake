# What the integrations' views share: the kinds' icons, the creation event
# and small controls.
set(HALVIKUI_INTEGRATIONS_SOURCES IntegrationViews.cpp)
set(HALVIKUI_INTEGRATIONS_LIBS HalvikLegacy appkit)
set(HALVIKUI_INTEGRATIONS_TESTS)
set(HALVIKUI_INTEGRATIONS_TEST_LIBS)
