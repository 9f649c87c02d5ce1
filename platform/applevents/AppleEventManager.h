#pragma once

// Events this process receives: a process-wide table of handlers by event
// class and id. The programs register their 'GURL'/'GURL' handler at start;
// whatever receives a URL for this process (the command line, the desktop's
// URL opener) turns it into that event with `AppleEvent::getURL` and
// dispatches it here.

#include "applevents/AEObjectModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

inline constexpr AEEventClass kInternetEventClass{"GURL"};
inline constexpr AEEventID kAEGetURL{"GURL"};
inline constexpr AEKeyword keyDirectObject{"----"};

// An incoming event: class, id and its parameters by keyword.
struct AppleEvent {
    AEEventClass eventClass{"GURL"};
    AEEventID eventID{"GURL"};
    AERecord parameters;

    std::optional<AEValue> paramForKeyword(AEKeyword keyword) const;
    std::optional<AEValue> directParameter() const { return paramForKeyword(keyDirectObject); }

    // 'GURL'/'GURL' with the URL text as its direct parameter.
    static AppleEvent getURL(const QString& url);
};

class AppleEventManager {
public:
    // The handler gets the event and a reply record it may fill.
    using Handler = std::function<void(const AppleEvent& event, AERecord* reply)>;

    static AppleEventManager& sharedAppleEventManager();

    // Registers `handler` for the class and id, replacing an earlier one.
    void setEventHandler(Handler handler, AEEventClass eventClass, AEEventID eventID);
    void removeEventHandler(AEEventClass eventClass, AEEventID eventID);
    bool hasEventHandler(AEEventClass eventClass, AEEventID eventID) const;

    // Calls the handler of the event's class and id on the calling thread
    // (outside the table's lock, so a handler may change the table).
    // Answers false when none is registered.
    bool dispatchEvent(const AppleEvent& event, AERecord* reply = nullptr);

    // Empties the table (tests).
    static void resetForTesting();

private:
    AppleEventManager() = default;
    mutable std::mutex m_mutex;
    QMap<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<Handler>> m_handlers;
};
