#include "applevents/AppleEventManager.h"

namespace {

std::pair<std::uint32_t, std::uint32_t> handlerKey(AEEventClass eventClass, AEEventID eventID)
{
    return {eventClass.value(), eventID.value()};
}

}  // namespace

std::optional<AEValue> AppleEvent::paramForKeyword(AEKeyword keyword) const
{
    const auto it = parameters.constFind(keyword);
    if (it == parameters.cend()) return std::nullopt;
    return *it;
}

AppleEvent AppleEvent::getURL(const QString& url)
{
    AppleEvent event;
    event.eventClass = kInternetEventClass;
    event.eventID = kAEGetURL;
    event.parameters.insert(keyDirectObject, AEValue::fromText(url));
    return event;
}

void AppleEventManager::setEventHandler(Handler handler, AEEventClass eventClass, AEEventID eventID)
{
    std::lock_guard lock(m_mutex);
    if (!handler) {
        m_handlers.remove(handlerKey(eventClass, eventID));
        return;
    }
    m_handlers.insert(handlerKey(eventClass, eventID), std::make_shared<Handler>(std::move(handler)));
}

void AppleEventManager::removeEventHandler(AEEventClass eventClass, AEEventID eventID)
{
    std::lock_guard lock(m_mutex);
    m_handlers.remove(handlerKey(eventClass, eventID));
}

bool AppleEventManager::hasEventHandler(AEEventClass eventClass, AEEventID eventID) const
{
    std::lock_guard lock(m_mutex);
    return m_handlers.contains(handlerKey(eventClass, eventID));
}

bool AppleEventManager::dispatchEvent(const AppleEvent& event, AERecord* reply)
{
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handlers.value(handlerKey(event.eventClass, event.eventID));
    }
    if (!handler) return false;
    AERecord ignored;
    (*handler)(event, reply ? reply : &ignored);
    return true;
}

void AppleEventManager::resetForTesting()
{
    auto& manager = sharedAppleEventManager();
    std::lock_guard lock(manager.m_mutex);
    manager.m_handlers.clear();
}
