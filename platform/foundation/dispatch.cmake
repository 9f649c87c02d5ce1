# Scheduler, clock, dispatch queues, operation queues, notification centres.
set(FOUNDATION_DISPATCH_SOURCES
  Scheduler.cpp
  Dispatch.cpp
  OperationQueue.cpp
  ParallelWork.cpp
  NotificationCenter.cpp
  DistributedNotificationCenter.cpp)
set(FOUNDATION_DISPATCH_LIBS foundation_core)
set(FOUNDATION_DISPATCH_TESTS
  tests/DispatchVirtualTests.cpp
  tests/DispatchRealTests.cpp
  tests/DispatchOperationQueueTests.cpp
  tests/ParallelWorkTests.cpp
  tests/NotificationCenterTests.cpp
  tests/NotificationDistributedTests.cpp)

if(HALVIK_BUILD_TESTS)
  # A second process for the cross-process notification test: it posts under
  # the profile given by its own HALVIK_HOME.
  add_executable(foundation_dispatch_poster tests/DistributedNotificationPoster.cpp)
  target_link_libraries(foundation_dispatch_poster PRIVATE foundation_dispatch)
  add_library(foundation_dispatch_test_support INTERFACE)
  target_compile_definitions(foundation_dispatch_test_support INTERFACE
    HALVIK_DISTRIBUTED_POSTER="$<TARGET_FILE:foundation_dispatch_poster>")
  add_dependencies(foundation_dispatch_test_support foundation_dispatch_poster)
endif()
set(FOUNDATION_DISPATCH_TEST_LIBS foundation_dispatch_test_support)
