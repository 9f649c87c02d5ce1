# The database side of HalvikUI: the shared database wrapper, sync manager,
# backup import and sample data.
set(HALVIKUI_DATABASE_SOURCES DatabaseWrapper.cpp SampleData.cpp)
set(HALVIKUI_DATABASE_LIBS HalvikDatabase)
set(HALVIKUI_DATABASE_TESTS tests/DatabaseWrapperTests.cpp)
set(HALVIKUI_DATABASE_TEST_LIBS)
