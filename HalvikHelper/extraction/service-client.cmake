# The helper's client of the extraction service (the tracking loop's details
# enricher).
target_sources(helper_extraction PRIVATE ${CMAKE_CURRENT_LIST_DIR}/InfoExtractorServiceClient.cpp)
target_link_libraries(helper_extraction PUBLIC xpc)

halvik_test(helper_service_client_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/InfoExtractorServiceClientTests.cpp
  LIBS helper_extraction)
if(HALVIK_BUILD_TESTS)
  # The end-to-end tests start the real service from the build tree's bundle.
  target_compile_definitions(helper_service_client_tests PRIVATE
    "HALVIK_SERVICE_EXECUTABLE=\"${HALVIK_SERVICE_BUNDLE}/Contents/MacOS/HalvikInfoExtractorService\""
    "HALVIK_SERVICE_FIXTURES=\"${CMAKE_CURRENT_LIST_DIR}/tests/fixtures/service-client\"")
  if(HALVIK_SERVICE_HAS_EXTRACTORS)
    target_compile_definitions(helper_service_client_tests PRIVATE HALVIK_SERVICE_HAS_EXTRACTORS=1)
  endif()
  if(TARGET HalvikInfoExtractorService)
    add_dependencies(helper_service_client_tests HalvikInfoExtractorService)
  endif()
endif()
