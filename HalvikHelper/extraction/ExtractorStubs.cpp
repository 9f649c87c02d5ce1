#include "extraction/ExtractorStubs.h"

// The pending stand-ins do nothing.

#ifndef HALVIK_WRITTEN_FinalCutInfoExtractor
void FinalCutInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_FirefoxInfoExtractor
void FirefoxInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_SafariInfoExtractor
void SafariInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_MailWritingInfoExtractor
void MailWritingInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_NotesInfoExtractor
void NotesInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_SlackInfoExtractor
void SlackInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_DiscordInfoExtractor
void DiscordInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_AmazonChimeInfoExtractor
void AmazonChimeInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_WhatsAppInfoExtractor
void WhatsAppInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_SignalInfoExtractor
void SignalInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_NotionInfoExtractor
void NotionInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_MicrosoftTeamsInfoExtractor
void MicrosoftTeamsInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_NewOutlookInfoExtractor
void NewOutlookInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_GitHubDesktopInfoExtractor
void GitHubDesktopInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_SparkInfoExtractor
void SparkInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_ChatGPTInfoExtractor
void ChatGPTInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_MimestreamInfoExtractor
void MimestreamInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
#ifndef HALVIK_WRITTEN_AdobeProjectPathInfoExtractor
void AdobeProjectPathInfoExtractor::writeDetailsForActivity(HVActivity&) {}
#endif
