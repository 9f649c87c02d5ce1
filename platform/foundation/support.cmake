# Text helpers, bundle and resources, localised strings, process info, log.
set(FOUNDATION_SUPPORT_SOURCES)
set(FOUNDATION_SUPPORT_LIBS foundation_core)
set(FOUNDATION_SUPPORT_TESTS)
set(FOUNDATION_SUPPORT_TEST_LIBS)
