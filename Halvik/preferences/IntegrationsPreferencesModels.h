#pragma once

// The values the Integrations pane shows: a row of the list with its status,
// and the catalogue's entries (blueprints) of the kinds this build sets up
// itself and of those the web app manages; the web app's integrations page
// and the notice of an integration this version cannot edit.
//
// Main thread only (blueprints make views).

#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/Integrations.h"
#include "HalvikUI/AttributedString.h"
#include "foundation/ProcessInfo.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QWidget;
class ViewController;

// MARK: - Rows

struct IntegrationsViewModel {
    class Status {
    public:
        enum class Kind { requiresMacOSUpdate, functional, permissionMissing, managedByWebApp, unrecognized };

        static Status requiresMacOSUpdate(OperatingSystemVersion version) { return Status(Kind::requiresMacOSUpdate, version); }
        static Status functional() { return Status(Kind::functional); }
        static Status permissionMissing() { return Status(Kind::permissionMissing); }
        static Status managedByWebApp() { return Status(Kind::managedByWebApp); }
        static Status unrecognized() { return Status(Kind::unrecognized); }

        Kind kind() const { return m_kind; }
        // requiresMacOSUpdate only.
        const std::optional<OperatingSystemVersion>& requiredVersion() const { return m_version; }

        // The built-in kinds' three states share the first rank, then come
        // the web app's integrations, then the unrecognised ones.
        int rank() const;
        QString label() const;
        // Whether a row shows the warning mark.
        bool showsWarning() const { return m_kind != Kind::functional && m_kind != Kind::managedByWebApp; }

        friend bool operator==(const Status& a, const Status& b)
        {
            return a.m_kind == b.m_kind && (a.m_kind != Kind::requiresMacOSUpdate || a.m_version == b.m_version);
        }
        // The order follows the rank alone (so equal-ranked statuses are
        // neither less nor greater than each other).
        friend bool operator<(const Status& a, const Status& b) { return a.rank() < b.rank(); }
        friend bool operator<=(const Status& a, const Status& b) { return a.rank() <= b.rank(); }
        friend bool operator>(const Status& a, const Status& b) { return a.rank() > b.rank(); }
        friend bool operator>=(const Status& a, const Status& b) { return a.rank() >= b.rank(); }

    private:
        explicit Status(Kind kind, std::optional<OperatingSystemVersion> version = std::nullopt)
            : m_kind(kind), m_version(version)
        {
        }
        Kind m_kind;
        std::optional<OperatingSystemVersion> m_version;
    };

    Identifier<Integration> identifier;
    QString name;
    QString label;
    QIcon icon;
    Status status = Status::unrecognized();
};

// The warning mark of a row whose integration needs attention.
inline const QString integrationWarningMark = QStringLiteral("\u26A0\uFE0F");

// MARK: - Selection

// A sender of `selectIntegration:` that names the integration to open.
class IntegrationSelectable {
public:
    virtual ~IntegrationSelectable() = default;
    virtual std::optional<Identifier<Integration>> selectedIntegrationIdentifier() const = 0;
};

// MARK: - Blueprints

class DisplayableIntegrationBlueprint {
public:
    using Handler = std::function<void(const DisplayableIntegrationBlueprint& blueprint)>;
    // The view at the end of a row and what activating the row does (none:
    // the row cannot be activated).
    using Accessory = std::pair<QWidget*, std::function<void()>>;

    virtual ~DisplayableIntegrationBlueprint() = default;
    virtual QLabel* iconView() const = 0;
    virtual QLabel* titleLabel(bool bold) const = 0;
    // The entry's action, presented from `presentingFrom` (held weakly).
    virtual Handler action(ViewController* presentingFrom) const = 0;
    // The control calls `onActivate` with this blueprint, and so does the
    // activation closure.
    virtual Accessory accessory(Handler onActivate) const = 0;
    virtual bool isEqual(const DisplayableIntegrationBlueprint& other) const = 0;
};

using IntegrationBlueprints = std::vector<std::shared_ptr<const DisplayableIntegrationBlueprint>>;

// Equal length and pairwise equal, position by position.
bool blueprintListsEqual(const IntegrationBlueprints& a, const IntegrationBlueprints& b);

class WebManagedIntegrationBlueprint final : public DisplayableIntegrationBlueprint {
public:
    WebManagedIntegrationBlueprint(QString title, QIcon icon) : m_title(std::move(title)), m_icon(std::move(icon)) {}

    const QString& title() const { return m_title; }
    const QIcon& icon() const { return m_icon; }

    QLabel* iconView() const override;
    QLabel* titleLabel(bool bold) const override;
    Handler action(ViewController* presentingFrom) const override;
    Accessory accessory(Handler onActivate) const override;
    bool isEqual(const DisplayableIntegrationBlueprint& other) const override;

    // The web app's integrations, each whose icon image exists (built on
    // each request).
    static IntegrationBlueprints catalogue();
    // Tests: where the catalogue's icons come from (none: the application's
    // named images).
    using ImageLookup = std::function<QIcon(const QString& name)>;
    static void setImageLookupForTesting(ImageLookup lookup);

    // Opens the web app's integrations page (nothing without a database).
    static void openWebAppIntegrations();

private:
    QString m_title;
    QIcon m_icon;
};

class MacManagedIntegrationBlueprint final : public DisplayableIntegrationBlueprint {
public:
    struct Action {
        enum class Kind { add, configure, unavailable };
        enum class UnavailabilityReason { requiresNewerOSVersion, requiresNewerHalvikVersion };

        Kind kind = Kind::add;
        std::optional<Identifier<Integration>> integrationID;  // configure
        UnavailabilityReason reason = UnavailabilityReason::requiresNewerOSVersion;  // unavailable

        static Action add() { return {}; }
        static Action configure(Identifier<Integration> id) { return {Kind::configure, id, {}}; }
        static Action unavailable(UnavailabilityReason reason) { return {Kind::unavailable, std::nullopt, reason}; }

        friend bool operator==(const Action& a, const Action& b)
        {
            if (a.kind != b.kind) return false;
            if (a.kind == Kind::configure) return a.integrationID == b.integrationID;
            if (a.kind == Kind::unavailable) return a.reason == b.reason;
            return true;
        }
    };

    MacManagedIntegrationBlueprint(IntegrationDescriptor descriptor, Action availableAction)
        : m_descriptor(std::move(descriptor)), m_action(availableAction)
    {
    }

    const IntegrationDescriptor& descriptor() const { return m_descriptor; }
    const Action& availableAction() const { return m_action; }

    QLabel* iconView() const override;
    QLabel* titleLabel(bool bold) const override;
    Handler action(ViewController* presentingFrom) const override;
    Accessory accessory(Handler onActivate) const override;
    bool isEqual(const DisplayableIntegrationBlueprint& other) const override;

    // The unavailable entry's notice text.
    static QString unavailabilityText(Action::UnavailabilityReason reason);
    // Presents the set-up sheet of `descriptor` from `presenter` (nothing
    // without a database).
    static void presentCreationSheet(ViewController& presenter, const IntegrationDescriptor& descriptor);

private:
    IntegrationDescriptor m_descriptor;
    Action m_action;
};

// The sender of `selectIntegration:` from a catalogue row of an existing
// integration.
class IntegrationSelectionSendable final : public QObject, public IntegrationSelectable {
    Q_OBJECT

public:
    explicit IntegrationSelectionSendable(std::optional<Identifier<Integration>> identifier) : m_identifier(identifier) {}
    std::optional<Identifier<Integration>> selectedIntegrationIdentifier() const override { return m_identifier; }

private:
    std::optional<Identifier<Integration>> m_identifier;
};

// MARK: - The web app

namespace IntegrationsWebApp {
// `base` followed by "integrations", joined with exactly one "/".
QUrl integrationsPageURL(const QUrl& base);
// The default web app's integrations page.
QUrl integrationsPageURL();
// Where a notice may link for an integration's synced address: the address
// itself when it is https on the web app's host, else the integrations page.
QUrl editingLink(const std::optional<QUrl>& webAppURL);
// The notice of an integration this version cannot edit: the web app's
// message with a link (`editingLink`, percent-encoded), or, without an
// address, the too-old text.
AttributedString unrecognizedIntegrationMessage(const Integration& integration, const QFont& font, const QColor& color,
                                                const QColor& linkColor);
}  // namespace IntegrationsWebApp
