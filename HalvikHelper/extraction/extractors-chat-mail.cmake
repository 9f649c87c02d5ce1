# The chat, conversation, mail and note extractors.
set(_chat_mail_extractors
  SlackInfoExtractor
  DiscordInfoExtractor
  MicrosoftTeamsInfoExtractor
  WhatsAppInfoExtractor
  ChatGPTInfoExtractor
  MailWritingInfoExtractor
  MimestreamInfoExtractor
  NewOutlookInfoExtractor
  NotesInfoExtractor
  NotionInfoExtractor)
target_sources(helper_extraction PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ChatMailExtractorSettings.cpp)
foreach(_class IN LISTS _chat_mail_extractors)
  target_sources(helper_extraction PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${_class}.cpp)
endforeach()

halvik_test(helper_extractors_chat-mail_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ChatMailExtractorTests.cpp
  LIBS helper_extraction)
