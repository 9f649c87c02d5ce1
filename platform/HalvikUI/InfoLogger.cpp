#include "HalvikUI/InfoLogger.h"

#include "HalvikUI/PreferencesSupport.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/TrackingState.h"

#include "HalvikLegacy/HelperPreferences.h"

#include "foundation/Log.h"
#include "simulator/Desktop.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {
Log::Logger loggerLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("InfoLogger"));
}

// The sample's fields as a rule subject (exclusions).
class SampleSubject final : public PredicateSubject {
public:
    explicit SampleSubject(const AppActivityRecord& record) : m_record(record) {}
    std::optional<QString> stringValue(PredicateField field) const override
    {
        switch (field) {
        case PredicateField::applicationBundleIdentifier: return m_record.bundleIdentifier;
        case PredicateField::applicationTitle: return m_record.applicationTitle;
        case PredicateField::applicationExecutable: return m_record.executable;
        case PredicateField::windowTitle: return m_record.windowTitle;
        case PredicateField::documentTitle: return m_record.documentTitle;
        case PredicateField::documentPath: return m_record.documentPath;
        case PredicateField::url: return m_record.url;
        case PredicateField::pathComponents: return std::nullopt;
        }
        return std::nullopt;
    }
    std::optional<QStringList> stringListValue(PredicateField field) const override
    {
        if (field == PredicateField::pathComponents && !m_record.pathComponents.isEmpty())
            return m_record.pathComponents;
        return std::nullopt;
    }

private:
    const AppActivityRecord& m_record;
};

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

// The details' fields as a record. The extractors put a web page's address
// into documentPath: an address with a scheme other than "file" is the URL,
// a "file" URL is turned into its path.
AppActivityRecord recordFor(const HVActivity& activity)
{
    AppActivityRecord record;
    record.bundleIdentifier = nonEmpty(activity.applicationBundleIdentifier());
    if (const auto& url = activity.applicationExecutableURL(); url && url->isLocalFile())
        record.executable = nonEmpty(url->toLocalFile());
    if (activity.application()) record.applicationTitle = nonEmpty(activity.application()->localizedName());
    const auto& details = *activity.details();
    record.windowTitle = details.windowTitle();
    record.documentTitle = details.documentTitle();
    if (const auto& path = details.documentPath()) {
        if (path->startsWith(QLatin1Char('/'))) {
            record.documentPath = path;
        } else {
            const QUrl url(*path, QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile()) record.documentPath = nonEmpty(url.toLocalFile());
            else if (url.isValid() && !url.scheme().isEmpty()) record.url = path;
            else record.documentPath = path;
        }
    }
    if (details.pathComponents()) record.pathComponents = *details.pathComponents();
    record.isPrivate = details.isPrivateActivity();
    return record;
}

void stripPrivateFields(AppActivityRecord& record)
{
    record.windowTitle.reset();
    record.documentTitle.reset();
    record.documentPath.reset();
    record.url.reset();
    record.pathComponents.clear();
}
}  // namespace

struct InfoLogger::Private : std::enable_shared_from_this<InfoLogger::Private> {
    DispatchQueue queue{QStringLiteral("InfoLogger.tracking"), QualityOfService::Utility};

    mutable std::mutex mutex;
    std::weak_ptr<InfoLoggerPresenter> presenter;
    std::weak_ptr<InfoLoggerExtractor> extractor;
    std::weak_ptr<InfoLoggerCallDetector> callDetector;
    InfoLoggerDetailsEnricher enricher;
    std::shared_ptr<ActivityWriter> explicitWriter;
    ScheduledJobHandle nextJob;
    quint64 generation = 0;
    std::optional<double> lastClickUptime;
    double idleStartedAt = 0;  // reference-date seconds
    // Exclusions, parsed once per stored text.
    std::optional<QString> exclusionsText;
    std::optional<Predicate> exclusions;

    std::atomic<bool> shouldTrack{false};
    std::atomic<bool> idle{false};
    std::atomic<qint64> sampleCount{0};
    std::atomic<bool> inSample{false};

    std::shared_ptr<ActivityWriter> writer(bool create)
    {
        std::lock_guard lock(mutex);
        if (explicitWriter) return explicitWriter;
        auto wrapper = DatabaseWrapper::sharedInstance();
        if (!wrapper) return nullptr;
        if (auto existing = wrapper->activityWriter()) return existing;
        if (!create || !wrapper->db()) return nullptr;
        auto made = ActivityWriter::make(std::make_shared<DatabaseActivityStore>(wrapper->db()), queue);
        wrapper->setActivityWriter(made);
        made->start();
        return made;
    }

    void schedule(double delay, quint64 forGeneration)
    {
        std::weak_ptr<Private> weak = weak_from_this();
        auto job = queue.asyncAfter(delay, [weak, forGeneration] {
            if (auto self = weak.lock()) self->tick(forGeneration);
        });
        std::lock_guard lock(mutex);
        if (generation == forGeneration) nextJob = std::move(job);
        else job->cancel();
    }

    void tick(quint64 forGeneration)
    {
        {
            std::lock_guard lock(mutex);
            if (generation != forGeneration || !shouldTrack) return;
        }
        const double started = Clock::shared().uptime();
        sample();
        const double elapsed = Clock::shared().uptime() - started;
        schedule(std::max(0.0, InfoLogger::samplingInterval - elapsed), forGeneration);
    }

    double idleThreshold() const
    {
        const auto value = HelperPreferences::sharedInstance().getDouble(InfoLogger::idleThresholdKey);
        if (!value || !std::isfinite(*value) || *value <= 0) return InfoLogger::defaultIdleThreshold;
        return *value;
    }

    std::optional<Predicate> currentExclusions()
    {
        const auto text = HelperPreferencesExclusions::storedText(HelperPreferences::sharedInstance());
        std::lock_guard lock(mutex);
        if (text != exclusionsText) {
            exclusionsText = text;
            exclusions.reset();
            if (text && !text->trimmed().isEmpty()) {
                QString error;
                exclusions = Predicate::parse(*text, &error);
                if (!exclusions) loggerLog().error(QStringLiteral("The exclusions cannot be read: %1").arg(error));
            }
        }
        return exclusions;
    }

    void updatePresenter()
    {
        std::weak_ptr<InfoLoggerPresenter> target;
        {
            std::lock_guard lock(mutex);
            target = presenter;
        }
        DispatchQueue::main().async([target] {
            if (auto p = target.lock()) p->updateStatusItemTransparency();
        });
    }

    void sample()
    {
        if (inSample.exchange(true)) {
            loggerLog().fault(QStringLiteral("A sample started while another was running; skipped."));
            return;
        }
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
        } done{inSample};
        ++sampleCount;

        const double now = trackingNow();
        auto currentWriter = writer(true);
        handleIdle(now, currentWriter);

        std::shared_ptr<InfoLoggerExtractor> currentExtractor;
        std::shared_ptr<InfoLoggerCallDetector> detector;
        InfoLoggerDetailsEnricher currentEnricher;
        {
            std::lock_guard lock(mutex);
            currentExtractor = extractor.lock();
            detector = callDetector.lock();
            currentEnricher = enricher;
        }
        std::shared_ptr<HVActivity> activity = currentExtractor ? currentExtractor->getCurrentActivity() : nullptr;
        if (activity) {
            currentExtractor->callInfoExtractorFor(activity);
            if (currentEnricher) currentEnricher(activity);
        }
        if (detector) detector->updateCallStatusForActivity(activity);

        if (!currentWriter) return;
        if (idle || !activity) {
            currentWriter->endCurrentActivity();
            return;
        }
        AppActivityRecord record = recordFor(*activity);
        if (const auto excluded = currentExclusions(); excluded && excluded->evaluate(SampleSubject(record))) {
            currentWriter->endCurrentActivity();
            return;
        }
        if (record.isPrivate) stripPrivateFields(record);
        currentWriter->recordSample(record, now);
    }

    void handleIdle(double now, const std::shared_ptr<ActivityWriter>& currentWriter)
    {
        auto& preferences = HelperPreferences::sharedInstance();
        const bool suspend = preferences.shouldSuspendTrackingUponIdle();
        double idleSeconds = Desktop::current()->secondsSinceLastUserInput();
        if (!std::isfinite(idleSeconds) || idleSeconds < 0) idleSeconds = 0;
        {
            std::lock_guard lock(mutex);
            if (lastClickUptime) idleSeconds = std::min(idleSeconds, std::max(0.0, Clock::shared().uptime() - *lastClickUptime));
        }
        const bool nowIdle = suspend && idleSeconds >= idleThreshold();
        if (nowIdle && !idle) {
            {
                std::lock_guard lock(mutex);
                idleStartedAt = now - idleSeconds;
            }
            idle = true;
            if (currentWriter) currentWriter->endCurrentActivity();
            loggerLog().info(QStringLiteral("Idle for %1 s: tracking suspended.").arg(idleSeconds));
            updatePresenter();
        } else if (!nowIdle && idle) {
            idle = false;
            double from = 0;
            {
                std::lock_guard lock(mutex);
                from = idleStartedAt;
            }
            const double to = now - idleSeconds;
            loggerLog().info(QStringLiteral("Back after %1 s.").arg(to - from));
            if (suspend && preferences.shouldAskForTaskAfterIdle() && currentWriter && to > from) {
                auto manager = currentWriter->ongoingTaskActivityManagerPointer();
                DispatchQueue::main().async([manager, from, to] { manager->askForTaskAfterIdle(from, to); });
            }
            updatePresenter();
        }
    }
};

InfoLogger& InfoLogger::sharedInstance()
{
    return TrackingState::infoLogger();
}

void InfoLogger::resetSharedInstanceForTesting()
{
    TrackingState::resetInfoLogger();
}

InfoLogger::InfoLogger() : d(std::make_shared<Private>()) {}

InfoLogger::~InfoLogger()
{
    std::lock_guard lock(d->mutex);
    ++d->generation;
    if (d->nextJob) d->nextJob->cancel();
}

void InfoLogger::setPresenter(std::weak_ptr<InfoLoggerPresenter> presenter)
{
    std::lock_guard lock(d->mutex);
    d->presenter = std::move(presenter);
}

void InfoLogger::setInfoExtractor(std::weak_ptr<InfoLoggerExtractor> extractor)
{
    std::lock_guard lock(d->mutex);
    d->extractor = std::move(extractor);
}

void InfoLogger::setCallDetector(std::weak_ptr<InfoLoggerCallDetector> callDetector)
{
    std::lock_guard lock(d->mutex);
    d->callDetector = std::move(callDetector);
}

void InfoLogger::setDetailsEnricher(InfoLoggerDetailsEnricher enricher)
{
    std::lock_guard lock(d->mutex);
    d->enricher = std::move(enricher);
}

void InfoLogger::setActivityWriter(std::shared_ptr<ActivityWriter> writer)
{
    std::lock_guard lock(d->mutex);
    d->explicitWriter = std::move(writer);
}

std::shared_ptr<ActivityWriter> InfoLogger::activityWriter()
{
    return d->writer(true);
}

void InfoLogger::setShouldTrack(bool shouldTrack)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(d->mutex);
        if (d->shouldTrack == shouldTrack) return;
        d->shouldTrack = shouldTrack;
        generation = ++d->generation;
        if (d->nextJob) d->nextJob->cancel();
        d->nextJob.reset();
    }
    if (shouldTrack) {
        // The writer (and its timer manager) exist from here on, so the
        // helper can reach them before the first sample.
        d->writer(true);
        d->schedule(0, generation);
    } else {
        d->idle = false;
        // After a sample that may be running now.
        std::weak_ptr<Private> weak = d;
        d->queue.async([weak] {
            if (auto self = weak.lock())
                if (auto writer = self->writer(false)) writer->endCurrentActivity();
        });
    }
    d->updatePresenter();
}

bool InfoLogger::shouldTrack() const
{
    return d->shouldTrack;
}

bool InfoLogger::isIdle() const
{
    return d->idle;
}

bool InfoLogger::appearsActive() const
{
    return d->shouldTrack && !d->idle;
}

void InfoLogger::statusItemClicked()
{
    std::lock_guard lock(d->mutex);
    d->lastClickUptime = Clock::shared().uptime();
}

bool InfoLogger::prepareForShutdown()
{
    {
        std::lock_guard lock(d->mutex);
        d->shouldTrack = false;
        ++d->generation;
        if (d->nextJob) d->nextJob->cancel();
        d->nextJob.reset();
    }
    auto writer = d->writer(false);
    if (!writer) return false;
    writer->endCurrentActivity();
    writer->stop();
    if (!writer->hasPendingData()) return false;
    writer->flushAndSync();
    return true;
}

const DispatchQueue& InfoLogger::trackingQueue() const
{
    return d->queue;
}

qint64 InfoLogger::sampleCount() const
{
    return d->sampleCount;
}

std::optional<Predicate> InfoLogger::exclusionsPredicate()
{
    return d->currentExclusions();
}
