# Recording a finished call: the immediate save, the editor, the call-ended
# notification and its responses, and the JSON form of a call.
target_sources(call_detection PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CallPropertiesCoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallRecording.cpp)
target_link_libraries(call_detection PUBLIC usernotifications)

halvik_test(call_recording_tests
  SOURCES
    tests/CallRecordingCodingTests.cpp
    tests/CallRecordingTests.cpp
  LIBS call_detection simulator
  # These reach the desktop notification service on the shared session bus.
  RESOURCE_LOCK desktop-notifications-name)
