# What the main window controller uses of HalvikUI: the screen-duration
# tracker and operation queues as streams.
set(HALVIKUI_MAINWINDOW_SOURCES
  ScreenDurationTracker.cpp
  OperationQueueObservables.cpp)
set(HALVIKUI_MAINWINDOW_LIBS HalvikLegacy rx)
set(HALVIKUI_MAINWINDOW_TESTS)
set(HALVIKUI_MAINWINDOW_TEST_LIBS)
