# The browser, media and fixed-path extractors.
target_sources(helper_extraction PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BrowserMediaExtractorSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SafariInfoExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirefoxInfoExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SparkInfoExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitHubDesktopInfoExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AmazonChimeInfoExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SignalInfoExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdobeProjectPathInfoExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FinalCutInfoExtractor.cpp)


set(_browsers_media_tests)
foreach(_test BrowsersMediaBrowserTests BrowsersMediaAppTests)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/${_test}.cpp)
    list(APPEND _browsers_media_tests ${CMAKE_CURRENT_LIST_DIR}/tests/${_test}.cpp)
  endif()
endforeach()
if(_browsers_media_tests)
  halvik_test(helper_extractors_browsers-media_tests
    SOURCES ${_browsers_media_tests}
    LIBS helper_extraction)
endif()
