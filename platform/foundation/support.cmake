# Text helpers, bundle and resources, localised strings, process info, log.
set(FOUNDATION_SUPPORT_SOURCES Text.cpp Bundle.cpp Localization.cpp ProcessInfo.cpp Log.cpp)
set(FOUNDATION_SUPPORT_LIBS foundation_core)
set(FOUNDATION_SUPPORT_TESTS tests/TextTests.cpp tests/BundleTests.cpp tests/ProcessInfoTests.cpp)
set(FOUNDATION_SUPPORT_TEST_LIBS)
