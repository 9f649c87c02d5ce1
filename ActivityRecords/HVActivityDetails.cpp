#include "ActivityRecords/HVActivityDetails.h"

#include "ActivityRecords/KeyedArchive.h"

namespace {

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b) return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool sameOptionalString(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

QString textOrNil(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("(nil)");
}

QString listDescription(const QStringList& list)
{
    QString text = QStringLiteral("[");
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) text += QStringLiteral(", ");
        text += QLatin1Char('"') + list.at(i) + QLatin1Char('"');
    }
    text += QLatin1Char(']');
    return text;
}

}  // namespace

bool HVActivityDetails::isEqual(const HVActivityDetails* other) const
{
    if (!other) return false;
    if (m_pathComponents.has_value() != other->m_pathComponents.has_value()) return false;
    if (m_pathComponents) {
        const QStringList& mine = *m_pathComponents;
        const QStringList& theirs = *other->m_pathComponents;
        if (mine.size() != theirs.size()) return false;
        for (qsizetype i = 0; i < mine.size(); ++i) {
            if (!canonicallyEqual(mine.at(i), theirs.at(i))) return false;
        }
    }
    return sameOptionalString(m_documentPath, other->m_documentPath)
        && sameOptionalString(m_documentTitle, other->m_documentTitle)
        && sameOptionalString(m_windowTitle, other->m_windowTitle)
        && m_isPrivateActivity == other->m_isPrivateActivity
        && m_automationConsentState == other->m_automationConsentState
        && m_noInfoExtractorFound == other->m_noInfoExtractorFound;
}

QString HVActivityDetails::description() const
{
    QString text = QStringLiteral("pathComponents: ")
        + (m_pathComponents ? listDescription(*m_pathComponents) : QStringLiteral("(nil)"));
    text += QStringLiteral("\ndocumentPath: ") + textOrNil(m_documentPath);
    text += QStringLiteral("\ndocumentTitle: ") + textOrNil(m_documentTitle);
    text += QStringLiteral("\nwindowTitle: ") + textOrNil(m_windowTitle);
    text += QStringLiteral("\nprivate: ") + (m_isPrivateActivity ? QStringLiteral("true") : QStringLiteral("false"));
    text += QStringLiteral(" automationConsentState: ") + QString::number(rawValue(m_automationConsentState));
    if (m_noInfoExtractorFound) text += QStringLiteral(" noInfoExtractorFound");
    return text;
}

void HVActivityDetails::encodeWithCoder(KeyedArchiver& coder) const
{
    if (m_documentPath) coder.encodeString(documentPathKey(), *m_documentPath);
    if (m_documentTitle) coder.encodeString(documentTitleKey(), *m_documentTitle);
    if (m_windowTitle) coder.encodeString(windowTitleKey(), *m_windowTitle);
    if (m_pathComponents) coder.encodeStringArray(pathComponentsKey(), *m_pathComponents);
    coder.encodeBool(privateActivityKey(), m_isPrivateActivity);
    coder.encodeInteger(automationConsentStateKey(), rawValue(m_automationConsentState));
    coder.encodeBool(noInfoExtractorFoundKey(), m_noInfoExtractorFound);
}

std::shared_ptr<HVActivityDetails> HVActivityDetails::initWithCoder(const KeyedUnarchiver& coder)
{
    auto details = create();
    // The setters apply the storage rule, so "" reads as absent.
    details->setDocumentPath(coder.decodeString(documentPathKey()));
    details->setDocumentTitle(coder.decodeString(documentTitleKey()));
    details->setWindowTitle(coder.decodeString(windowTitleKey()));
    details->setPathComponents(coder.decodeStringArray(pathComponentsKey()));
    details->setIsPrivateActivity(coder.decodeBool(privateActivityKey()));
    details->setAutomationConsentState(
        automationConsentStateFromRawValue(coder.decodeInteger(automationConsentStateKey()))
            .value_or(AutomationConsentState::notDetermined));
    details->setNoInfoExtractorFound(coder.decodeBool(noInfoExtractorFoundKey()));
    return details;
}

QByteArray HVActivityDetails::archivedData() const
{
    KeyedArchiver coder;
    encodeWithCoder(coder);
    return coder.encodedData();
}

std::shared_ptr<HVActivityDetails> HVActivityDetails::fromArchivedData(const QByteArray& data)
{
    const std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::fromData(data);
    if (!coder) return nullptr;
    return initWithCoder(*coder);
}
