#include "preferences/IntegrationsPreferencesModels.h"

#include "HalvikIntegrations/HalvikIntegrations.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/IntegrationViews.h"
#include "appkit/Application.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"

#include <QLabel>
#include <QPointer>

#include <mutex>

// MARK: - Rows

int IntegrationsViewModel::Status::rank() const
{
    switch (m_kind) {
    case Kind::requiresMacOSUpdate:
    case Kind::functional:
    case Kind::permissionMissing:
        return 0;
    case Kind::managedByWebApp:
        return 1;
    case Kind::unrecognized:
        break;
    }
    return 2;
}

QString IntegrationsViewModel::Status::label() const
{
    switch (m_kind) {
    case Kind::requiresMacOSUpdate:
        return L("Requires macOS Upgrade", "Preferences: Integrations: Status of an integration that needs a newer system.");
    case Kind::functional:
        return L("Active", "Preferences: Integrations: Status of a working integration.");
    case Kind::permissionMissing:
        return L("Missing Permissions", "Preferences: Integrations: Status of an integration without its permissions.");
    case Kind::managedByWebApp:
        return L("Active (Web)", "Preferences: Integrations: Status of an integration the web app runs.");
    case Kind::unrecognized:
        break;
    }
    return L("Unrecognized", "Preferences: Integrations: Status of an integration this version does not know.");
}

// MARK: - Blueprints

bool blueprintListsEqual(const IntegrationBlueprints& a, const IntegrationBlueprints& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i]) {
            if (a[i] != b[i]) return false;
            continue;
        }
        if (!a[i]->isEqual(*b[i])) return false;
    }
    return true;
}

namespace {

struct CatalogueImages {
    std::mutex mutex;
    WebManagedIntegrationBlueprint::ImageLookup lookup;
};

CatalogueImages& catalogueImages()
{
    static CatalogueImages images;
    return images;
}

QIcon catalogueImage(const QString& name)
{
    WebManagedIntegrationBlueprint::ImageLookup lookup;
    {
        auto& images = catalogueImages();
        const std::lock_guard lock(images.mutex);
        lookup = images.lookup;
    }
    if (lookup) return lookup(name);
    return SystemSymbols::exists(name) ? SystemSymbols::image(name) : QIcon();
}

// A button whose press, like the row's activation, calls `onActivate` with
// the blueprint.
template <class Blueprint>
DisplayableIntegrationBlueprint::Accessory buttonAccessory(const Blueprint& blueprint, const QString& title,
                                                           DisplayableIntegrationBlueprint::Handler onActivate)
{
    auto copy = std::make_shared<const Blueprint>(blueprint);
    auto activate = [copy, onActivate = std::move(onActivate)] {
        if (onActivate) onActivate(*copy);
    };
    auto* button = new BlockActionButton(title, activate);
    setContentHuggingPriority(button, LayoutOrientation::horizontal, LayoutPriority(750));
    return {button, activate};
}

}  // namespace

QLabel* WebManagedIntegrationBlueprint::iconView() const
{
    return IntegrationDescriptorViews::imageView(m_icon);
}

QLabel* WebManagedIntegrationBlueprint::titleLabel(bool bold) const
{
    return IntegrationDescriptorViews::titleLabel(m_title, bold);
}

DisplayableIntegrationBlueprint::Handler WebManagedIntegrationBlueprint::action(ViewController*) const
{
    return [](const DisplayableIntegrationBlueprint&) { openWebAppIntegrations(); };
}

DisplayableIntegrationBlueprint::Accessory WebManagedIntegrationBlueprint::accessory(Handler onActivate) const
{
    return buttonAccessory(*this, L("Set Up in Web App", "Preferences: Integrations: Button of an integration the web app sets up."),
                           std::move(onActivate));
}

bool WebManagedIntegrationBlueprint::isEqual(const DisplayableIntegrationBlueprint& other) const
{
    const auto* web = dynamic_cast<const WebManagedIntegrationBlueprint*>(&other);
    return web && web->m_title == m_title && web->m_icon.cacheKey() == m_icon.cacheKey();
}

IntegrationBlueprints WebManagedIntegrationBlueprint::catalogue()
{
    const struct {
        const char* title;
        const char* image;
    } entries[] = {{"ClickUp", "integrations_clickup"}};
    IntegrationBlueprints result;
    for (const auto& entry : entries) {
        QIcon icon = catalogueImage(QString::fromLatin1(entry.image));
        if (icon.isNull()) continue;
        result.push_back(std::make_shared<WebManagedIntegrationBlueprint>(QString::fromLatin1(entry.title), icon));
    }
    return result;
}

void WebManagedIntegrationBlueprint::setImageLookupForTesting(ImageLookup lookup)
{
    auto& images = catalogueImages();
    const std::lock_guard lock(images.mutex);
    images.lookup = std::move(lookup);
}

void WebManagedIntegrationBlueprint::openWebAppIntegrations()
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper) return;
    wrapper->syncManager().syncCoordinator().account().openWebAppURL(IntegrationsWebApp::integrationsPageURL());
}

QLabel* MacManagedIntegrationBlueprint::iconView() const
{
    return IntegrationDescriptorViews::imageView(IntegrationIcons::displayIcon(m_descriptor));
}

QLabel* MacManagedIntegrationBlueprint::titleLabel(bool bold) const
{
    return IntegrationDescriptorViews::titleLabel(m_descriptor.metadata().title, bold);
}

DisplayableIntegrationBlueprint::Handler MacManagedIntegrationBlueprint::action(ViewController* presentingFrom) const
{
    QPointer<ViewController> presenter(presentingFrom);
    const MacManagedIntegrationBlueprint blueprint = *this;
    return [presenter, blueprint](const DisplayableIntegrationBlueprint&) {
        switch (blueprint.m_action.kind) {
        case Action::Kind::unavailable:
            return;
        case Action::Kind::configure: {
            if (!presenter) return;
            IntegrationSelectionSendable sender(blueprint.m_action.integrationID);
            NSApplication::shared().sendActionFromWidget(Selector("selectIntegration:"), presenter->viewIfLoaded(), &sender);
            return;
        }
        case Action::Kind::add:
            if (presenter) presentCreationSheet(*presenter, blueprint.m_descriptor);
            return;
        }
    };
}

DisplayableIntegrationBlueprint::Accessory MacManagedIntegrationBlueprint::accessory(Handler onActivate) const
{
    switch (m_action.kind) {
    case Action::Kind::add:
        return buttonAccessory(*this, L("Add", "Preferences: Integrations: Button that adds an integration."),
                               std::move(onActivate));
    case Action::Kind::configure:
        return buttonAccessory(*this, L("Configure", "Preferences: Integrations: Button that opens an integration's settings."),
                               std::move(onActivate));
    case Action::Kind::unavailable:
        break;
    }
    auto* notice = new QLabel(unavailabilityText(m_action.reason));
    convertToLabelStyle(notice);
    notice->setWordWrap(false);
    notice->setFont(Appearance::fonts::labelMedium());
    QPalette palette = notice->palette();
    palette.setColor(QPalette::WindowText, Appearance::colors::brightLabel());
    notice->setPalette(palette);
    return {notice, nullptr};
}

bool MacManagedIntegrationBlueprint::isEqual(const DisplayableIntegrationBlueprint& other) const
{
    const auto* mac = dynamic_cast<const MacManagedIntegrationBlueprint*>(&other);
    return mac && mac->m_descriptor == m_descriptor && mac->m_action == m_action;
}

QString MacManagedIntegrationBlueprint::unavailabilityText(Action::UnavailabilityReason reason)
{
    if (reason == Action::UnavailabilityReason::requiresNewerOSVersion)
        return L("Unavailable in this version of macOS", "Preferences: Integrations: Notice of an integration the system is too old for.");
    return L("Unavailable in this version of Halvik", "Preferences: Integrations: Notice of an integration this version is too old for.");
}

void MacManagedIntegrationBlueprint::presentCreationSheet(ViewController& presenter, const IntegrationDescriptor& descriptor)
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper) return;
    presenter.presentAsSheet(std::make_shared<IntegrationCreationViewController>(wrapper->db(), descriptor));
}

// MARK: - The web app

namespace IntegrationsWebApp {

QUrl integrationsPageURL(const QUrl& base)
{
    QString text = base.toString(QUrl::FullyEncoded);
    if (!text.endsWith(QLatin1Char('/'))) text += QLatin1Char('/');
    return QUrl(text + QStringLiteral("integrations"), QUrl::StrictMode);
}

QUrl integrationsPageURL()
{
    return integrationsPageURL(SyncCoordinator::defaultWebAppURL());
}

QUrl editingLink(const std::optional<QUrl>& webAppURL)
{
    const QUrl base = SyncCoordinator::defaultWebAppURL();
    if (webAppURL && webAppURL->isValid() && webAppURL->scheme() == QLatin1String("https") &&
        webAppURL->host().compare(base.host(), Qt::CaseInsensitive) == 0 && webAppURL->userInfo().isEmpty())
        return *webAppURL;
    return integrationsPageURL();
}

AttributedString unrecognizedIntegrationMessage(const Integration& integration, const QFont& font, const QColor& color,
                                                const QColor& linkColor)
{
    if (!integration.webAppURL)
        return AttributedString(L("You cannot edit this integration with your current version of Halvik.",
                                  "Preferences: Integrations: Notice of an integration that needs a newer version."),
                                font, color);
    // Percent-encoded, brackets included, so the address cannot end the
    // link early or carry markup.
    QString address = editingLink(integration.webAppURL).toString(QUrl::FullyEncoded);
    address.replace(QLatin1Char('('), QStringLiteral("%28")).replace(QLatin1Char(')'), QStringLiteral("%29"));
    address.replace(QLatin1Char('['), QStringLiteral("%5B")).replace(QLatin1Char(']'), QStringLiteral("%5D"));
    address.replace(QLatin1Char('\\'), QStringLiteral("%5C")).replace(QLatin1Char('*'), QStringLiteral("%2A"));
    address.replace(QLatin1Char('_'), QStringLiteral("%5F"));
    const QString text = L("This integration is managed by the Halvik web app. [Click here](%1) to edit it there.",
                           "Preferences: Integrations: Notice of an integration the web app manages.")
                             .arg(address);
    return markdownAttributed(text, font, color, linkColor);
}

}  // namespace IntegrationsWebApp
