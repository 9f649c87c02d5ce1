#pragma once

// The per-application extractor classes of the registry. A class that is
// written is named in HALVIK_WRITTEN_INFO_EXTRACTORS by its group's CMake
// file (which adds its sources to helper_extraction); the build then defines
// HALVIK_WRITTEN_<class> and its own header is used here. Every other class
// is a pending stand-in under its own name that does nothing yet.

#include "extraction/HVInfoExtractor.h"

#include <QString>

class HVActivity;

#define HALVIK_PENDING_INFO_EXTRACTOR(Name)                                   \
    class Name : public HVApplicationInfoExtractor {                          \
    public:                                                                   \
        static QString className() { return QStringLiteral(#Name); }          \
        static void writeDetailsForActivity(HVActivity& activity);            \
    };

#ifdef HALVIK_WRITTEN_FinalCutInfoExtractor
#include "extraction/FinalCutInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(FinalCutInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_FirefoxInfoExtractor
#include "extraction/FirefoxInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(FirefoxInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_SafariInfoExtractor
#include "extraction/SafariInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(SafariInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_MailWritingInfoExtractor
#include "extraction/MailWritingInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(MailWritingInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_NotesInfoExtractor
#include "extraction/NotesInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(NotesInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_SlackInfoExtractor
#include "extraction/SlackInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(SlackInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_DiscordInfoExtractor
#include "extraction/DiscordInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(DiscordInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_AmazonChimeInfoExtractor
#include "extraction/AmazonChimeInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(AmazonChimeInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_WhatsAppInfoExtractor
#include "extraction/WhatsAppInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(WhatsAppInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_SignalInfoExtractor
#include "extraction/SignalInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(SignalInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_NotionInfoExtractor
#include "extraction/NotionInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(NotionInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_MicrosoftTeamsInfoExtractor
#include "extraction/MicrosoftTeamsInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(MicrosoftTeamsInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_NewOutlookInfoExtractor
#include "extraction/NewOutlookInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(NewOutlookInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_GitHubDesktopInfoExtractor
#include "extraction/GitHubDesktopInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(GitHubDesktopInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_SparkInfoExtractor
#include "extraction/SparkInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(SparkInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_ChatGPTInfoExtractor
#include "extraction/ChatGPTInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(ChatGPTInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_MimestreamInfoExtractor
#include "extraction/MimestreamInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(MimestreamInfoExtractor)
#endif
#ifdef HALVIK_WRITTEN_AdobeProjectPathInfoExtractor
#include "extraction/AdobeProjectPathInfoExtractor.h"
#else
HALVIK_PENDING_INFO_EXTRACTOR(AdobeProjectPathInfoExtractor)
#endif

#undef HALVIK_PENDING_INFO_EXTRACTOR
