#include "HalvikLegacy/AnalyticsWrapper.h"

#include "HalvikLegacy/LegacyState.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/Log.h"
#include "foundation/Profile.h"
#include "foundation/PropertyList.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNil = QStringLiteral("(nil)");
constexpr int kKeptOldLogs = 3;
constexpr qsizetype kKeySize = 32;

void logProblem(const QString& message)
{
    Log::write(Log::Level::error, QStringLiteral("info.kestrova.HalvikLegacy"), QStringLiteral("Analytics"), message);
}

QString analyticsDirectory() { return Profile::dataDirectory() + QStringLiteral("/Analytics"); }

bool readAll(int fd, QByteArray* out)
{
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buffer, n);
    }
}

// The per-profile key of the attribute hashes: made once from the system's
// random source, kept readable by the user only.
std::optional<QByteArray> hashKey()
{
    QDir().mkpath(analyticsDirectory());
    const QString path = analyticsDirectory() + QStringLiteral("/analytics.key");
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            struct stat st;
            QByteArray key;
            const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && readAll(fd, &key);
            if (ok && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
            ::close(fd);
            if (ok && key.size() == kKeySize) return key;
            logProblem(QStringLiteral("The analytics key at %1 is not usable; sensitive attributes are dropped").arg(path));
            return std::nullopt;
        }
        QByteArray key(kKeySize, Qt::Uninitialized);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                             reinterpret_cast<quint32*>(key.data() + key.size()));
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;  // made by another process meanwhile: read it
        const bool ok = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
        ::close(fd);
        if (ok) return key;
        ::unlink(native.constData());
        return std::nullopt;
    }
    return std::nullopt;
}

QString keyedHash(const QByteArray& key, const QString& text)
{
    return QStringLiteral("hmac:") +
           QString::fromLatin1(QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Sha256).toHex());
}

bool isTextLike(const QVariant& value)
{
    const int id = value.metaType().id();
    return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QUrl || id == QMetaType::QDateTime;
}

QString textOf(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    return value.toString();
}

bool isNumberLike(const QVariant& value)
{
    const auto type = PropertyList::typeOf(PropertyList::normalized(value));
    return type == PropertyList::Type::Bool || type == PropertyList::Type::Integer || type == PropertyList::Type::Real;
}

QJsonValue numberValue(const QVariant& value)
{
    const QVariant n = PropertyList::normalized(value);
    switch (PropertyList::typeOf(n)) {
    case PropertyList::Type::Bool: return QJsonValue(n.toBool());
    case PropertyList::Type::Integer: return QJsonValue(n.toLongLong());
    default: {
        const double d = n.toDouble();
        if (std::isfinite(d)) return QJsonValue(d);
        return QJsonValue(QString::number(d));
    }
    }
}

// The attributes as written; nothing when a sensitive event has text but no
// key to hash it with (then text attributes are dropped).
QJsonObject convertAttributes(const QVariantMap& attributes, bool sensitive)
{
    QJsonObject result;
    std::optional<QByteArray> key;
    bool keyRead = false;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        const QVariant& value = it.value();
        if (!value.isValid() || (value.metaType().id() == QMetaType::QString && value.toString().isNull())) {
            result.insert(it.key(), kNil);
            continue;
        }
        if (isNumberLike(value)) {
            result.insert(it.key(), numberValue(value));
            continue;
        }
        if (isTextLike(value)) {
            if (!sensitive) {
                result.insert(it.key(), textOf(value));
                continue;
            }
            if (!keyRead) {
                key = hashKey();
                keyRead = true;
            }
            if (key) result.insert(it.key(), keyedHash(*key, textOf(value)));
            continue;
        }
        // Lists, dictionaries and other values: only in events that are not
        // sensitive.
        if (!sensitive) result.insert(it.key(), QJsonValue::fromVariant(value));
    }
    return result;
}

double samplingRate(AnalyticsWrapper::SamplingFrequency frequency)
{
    switch (frequency) {
    case AnalyticsWrapper::SamplingFrequency::always: return 1.0;
    case AnalyticsWrapper::SamplingFrequency::high: return 0.5;
    case AnalyticsWrapper::SamplingFrequency::medium: return 0.1;
    case AnalyticsWrapper::SamplingFrequency::low: return 0.01;
    }
    return 1.0;
}

QString samplingName(AnalyticsWrapper::SamplingFrequency frequency)
{
    switch (frequency) {
    case AnalyticsWrapper::SamplingFrequency::always: return QStringLiteral("always");
    case AnalyticsWrapper::SamplingFrequency::high: return QStringLiteral("high");
    case AnalyticsWrapper::SamplingFrequency::medium: return QStringLiteral("medium");
    case AnalyticsWrapper::SamplingFrequency::low: return QStringLiteral("low");
    }
    return QString();
}

double drawSample()
{
    std::function<double()> source;
    {
        std::lock_guard lock(LegacyState::state().mutex);
        source = LegacyState::state().analyticsRandomSource;
    }
    return source ? source() : QRandomGenerator::global()->generateDouble();
}

// Appends one line under the log's lock, rotating first when the log is
// full: events.jsonl -> events.1.jsonl -> ... -> events.3.jsonl.
void appendLine(const QByteArray& line)
{
    const QString dir = analyticsDirectory();
    QDir().mkpath(dir);
    const QString path = AnalyticsWrapper::logFilePath();
    const int lockFd = ::open(QFile::encodeName(dir + QStringLiteral("/events.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0)
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    if (QFileInfo(path).size() + line.size() > AnalyticsWrapper::maximumLogSize) {
        auto numbered = [&dir](int n) { return QStringLiteral("%1/events.%2.jsonl").arg(dir).arg(n); };
        QFile::remove(numbered(kKeptOldLogs));
        for (int n = kKeptOldLogs - 1; n >= 1; --n) QFile::rename(numbered(n), numbered(n + 1));
        QFile::rename(path, numbered(1));
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (::write(fd, line.constData(), size_t(line.size())) != line.size())
            logProblem(QStringLiteral("Cannot append to %1").arg(path));
        ::close(fd);
    } else {
        logProblem(QStringLiteral("Cannot open %1").arg(path));
    }
    if (lockFd >= 0) {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
    }
}

}  // namespace

void AnalyticsWrapper::logEvent(const QString& name, const QVariantMap& attributes)
{
    logEvent(name, attributes, SamplingFrequency::always, Flags::none);
}

void AnalyticsWrapper::logEvent(const QString& name, const QVariantMap& attributes, SamplingFrequency samplingFrequency,
                                FlagSet flags)
{
    if (!MainAppPreferences::sharedInstance().appCenterEnabled()) return;
    const bool critical = flags & Flags::critical;
    if (!critical && samplingFrequency != SamplingFrequency::always && drawSample() >= samplingRate(samplingFrequency)) return;
    const bool sensitive = flags & Flags::sensitive;

    QJsonObject event;
    event.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    event.insert(QStringLiteral("name"), name);
    event.insert(QStringLiteral("process"), QCoreApplication::applicationName());
    event.insert(QStringLiteral("sampling"), samplingName(samplingFrequency));
    QJsonArray flagNames;
    if (sensitive) flagNames.append(QStringLiteral("sensitive"));
    if (critical) flagNames.append(QStringLiteral("critical"));
    event.insert(QStringLiteral("flags"), flagNames);
    event.insert(QStringLiteral("attributes"), convertAttributes(attributes, sensitive));
    appendLine(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

double AnalyticsWrapper::roundNumberToLogScale(double value)
{
    if (value == 0 || !std::isfinite(value)) return value;
    const double magnitude = std::fabs(value);
    const double exponent = std::floor(std::log10(magnitude));
    const double scale = std::pow(10.0, exponent);
    const double mantissa = magnitude / scale;
    double rounded = 1;
    for (double step : {2.0, 5.0, 10.0})
        if (std::fabs(mantissa - step) < std::fabs(mantissa - rounded)) rounded = step;
    return std::copysign(rounded * scale, value);
}

QString AnalyticsWrapper::logFilePath() { return analyticsDirectory() + QStringLiteral("/events.jsonl"); }

void AnalyticsWrapper::setRandomSourceForTesting(std::function<double()> source)
{
    std::lock_guard lock(LegacyState::state().mutex);
    LegacyState::state().analyticsRandomSource = std::move(source);
}

void AnalyticsWrapper::resetForTesting() { setRandomSourceForTesting({}); }
