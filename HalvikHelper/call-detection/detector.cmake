# The running-call detector and the meeting titles read through
# Accessibility.
target_sources(call_detection PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RunningCallDetector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeetingTitles.cpp)
target_link_libraries(call_detection PUBLIC helper_extraction HalvikUI)

halvik_test(call_detector_tests
  SOURCES
    tests/RunningCallTestSupport.h
    tests/RunningCallDetectorTests.cpp
    tests/MeetingTitleTests.cpp
    tests/RunningCallEndToEndTests.cpp
  LIBS call_detection simulator
  # These reach the desktop notification service on the shared session bus.
  RESOURCE_LOCK desktop-notifications-name)
