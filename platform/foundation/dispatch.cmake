# Scheduler, clock, dispatch queues, operation queues, notification centres.
set(FOUNDATION_DISPATCH_SOURCES)
set(FOUNDATION_DISPATCH_LIBS foundation_core)
set(FOUNDATION_DISPATCH_TESTS)
set(FOUNDATION_DISPATCH_TEST_LIBS)
