#pragma once

#include "ActivityRecords/AutomationConsentState.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class KeyedArchiver;
class KeyedUnarchiver;

// What the extractors found out about one sample. This is the record that
// crosses the process boundary between the helper and the service; it is
// shared by reference (std::shared_ptr) so that everyone holding a sample
// sees the extractors' changes.
//
// The three strings never hold the empty string: setting "" stores absent.
// `pathComponents` is stored as given (an empty list is not absent).
class HVActivityDetails {
public:
    HVActivityDetails() = default;

    static std::shared_ptr<HVActivityDetails> create() { return std::make_shared<HVActivityDetails>(); }

    const std::optional<QString>& documentPath() const { return m_documentPath; }
    void setDocumentPath(const std::optional<QString>& value) { m_documentPath = stored(value); }

    const std::optional<QString>& documentTitle() const { return m_documentTitle; }
    void setDocumentTitle(const std::optional<QString>& value) { m_documentTitle = stored(value); }

    const std::optional<QString>& windowTitle() const { return m_windowTitle; }
    void setWindowTitle(const std::optional<QString>& value) { m_windowTitle = stored(value); }

    const std::optional<QStringList>& pathComponents() const { return m_pathComponents; }
    void setPathComponents(const std::optional<QStringList>& value) { m_pathComponents = value; }

    bool isPrivateActivity() const { return m_isPrivateActivity; }
    void setIsPrivateActivity(bool value) { m_isPrivateActivity = value; }

    AutomationConsentState automationConsentState() const { return m_automationConsentState; }
    void setAutomationConsentState(AutomationConsentState value) { m_automationConsentState = value; }

    bool noInfoExtractorFound() const { return m_noInfoExtractorFound; }
    void setNoInfoExtractorFound(bool value) { m_noInfoExtractorFound = value; }

    // Field-by-field equality; strings compare by Unicode canonical
    // equivalence. A null argument is never equal.
    bool isEqual(const HVActivityDetails* other) const;
    friend bool operator==(const HVActivityDetails& a, const HVActivityDetails& b) { return a.isEqual(&b); }

    QString description() const;

    // The keyed coding. Every record type that crosses the boundary answers
    // true; readers may rely on the keys and value types below.
    static constexpr bool supportsSecureCoding() { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const;
    // Never fails: a key that is missing or holds an unusable value leaves
    // its field at the initial value.
    static std::shared_ptr<HVActivityDetails> initWithCoder(const KeyedUnarchiver& coder);

    // The record as an archive, and back. `fromArchivedData` answers null
    // only when the bytes are not a well-framed archive.
    QByteArray archivedData() const;
    static std::shared_ptr<HVActivityDetails> fromArchivedData(const QByteArray& data);

    // The coding keys, in the order they are written.
    static QString documentPathKey() { return QStringLiteral("documentPath"); }
    static QString documentTitleKey() { return QStringLiteral("documentTitle"); }
    static QString windowTitleKey() { return QStringLiteral("windowTitle"); }
    static QString pathComponentsKey() { return QStringLiteral("pathComponents"); }
    static QString privateActivityKey() { return QStringLiteral("privateActivity"); }
    static QString automationConsentStateKey() { return QStringLiteral("automationConsentState"); }
    static QString noInfoExtractorFoundKey() { return QStringLiteral("noInfoExtractorFound"); }

private:
    static std::optional<QString> stored(const std::optional<QString>& value)
    {
        if (!value || value->isEmpty()) return std::nullopt;
        return value;
    }

    std::optional<QString> m_documentPath;
    std::optional<QString> m_documentTitle;
    std::optional<QString> m_windowTitle;
    std::optional<QStringList> m_pathComponents;
    bool m_isPrivateActivity = false;
    AutomationConsentState m_automationConsentState = AutomationConsentState::notDetermined;
    bool m_noInfoExtractorFound = false;
};
