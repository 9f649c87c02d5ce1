#include "HalvikLegacy/RemoteNotices.h"

#include "foundation/Log.h"
#include "foundation/PropertyList.h"

#include <QFile>

#include <memory>
#include <mutex>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("RemoteNotices"));
    return log;
}

std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<RemoteNotices>& instanceSlot()
{
    static std::unique_ptr<RemoteNotices> slot;
    return slot;
}

}  // namespace

RemoteNotices& RemoteNotices::sharedInstance()
{
    std::lock_guard lock(instanceMutex());
    if (!instanceSlot()) instanceSlot() = std::make_unique<RemoteNotices>();
    return *instanceSlot();
}

void RemoteNotices::resetForTesting()
{
    std::lock_guard lock(instanceMutex());
    instanceSlot().reset();
}

QVariantList RemoteNotices::check()
{
    ++m_checks;
    if (!m_url.isLocalFile()) {
        logger().info(QStringLiteral("Notices are read from local files only; skipping %1").arg(m_url.toString()));
        return {};
    }
    const QString path = m_url.toLocalFile();
    if (QFile(path).size() > 1024 * 1024) return {};
    const auto value = PropertyList::readFile(path);
    if (!value || value->typeId() != QMetaType::QVariantList) return {};
    return value->toList();
}
