#include "appkit/SharingService.h"

#include "appkit/Alert.h"
#include "appkit/Panels.h"
#include "appkit/Pasteboard.h"
#include "appkit/Workspace.h"
#include "foundation/Localization.h"
#include "foundation/Profile.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include <mutex>

namespace {

// The module's one replaceable presenter.
struct SharingSettings {
    std::mutex mutex;
    SharingServicePicker::MenuPresenter presenter;
};

SharingSettings& settings()
{
    static SharingSettings instance;
    return instance;
}

QByteArray pngData(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void showFailure(QWidget* window, const QString& message, const QString& details)
{
    auto alert = std::make_shared<Alert>();
    alert->setAlertStyle(AlertStyle::critical);
    alert->setMessageText(message);
    alert->setInformativeText(details);
    Alert::beginSheet(alert, window);
}

}  // namespace

QString SharingService::title() const
{
    switch (m_kind) {
    case Kind::email:
        return L("E-mail", "Sharing: Menu item that shares the text and picture in a new e-mail.");
    case Kind::copy:
        return L("Copy", "Sharing: Menu item that copies the text and picture to the clipboard.");
    case Kind::saveImage:
        return L("Save Image…", "Sharing: Menu item that saves the shared picture as a PNG file.");
    }
    return {};
}

bool SharingService::canPerform(const SharingItems& items) const
{
    switch (m_kind) {
    case Kind::email:
        return emailToolPath().has_value();
    case Kind::copy:
        return true;
    case Kind::saveImage:
        return items.image && !items.image->isNull();
    }
    return false;
}

std::vector<SharingService> SharingService::servicesForItems(const SharingItems& items)
{
    std::vector<SharingService> services;
    for (Kind kind : {Kind::email, Kind::copy, Kind::saveImage})
        if (SharingService service(kind); service.canPerform(items)) services.push_back(service);
    return services;
}

std::optional<QString> SharingService::emailToolPath()
{
    const QString path = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QString SharingService::mailBody(const QString& text)
{
    QString body;
    body.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) continue;
            body.append(QLatin1Char('\n'));
        } else if (c == QLatin1Char('\n') || c.category() != QChar::Other_Control) {
            body.append(c);
        }
    }
    return body;
}

QStringList SharingService::mailArguments(const QString& text, const QString& attachmentPath)
{
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--body"), mailBody(text)};
    if (!attachmentPath.isEmpty()) arguments << QStringLiteral("--attach") << attachmentPath;
    return arguments;
}

QString SharingService::attachmentFolder()
{
    return QDir(Profile::runtimeDirectory()).filePath(QStringLiteral("sharing"));
}

bool SharingService::writePNG(const QImage& image, const QString& path, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray bytes = pngData(image);
    if (bytes.isEmpty() || file.write(bytes) != bytes.size()) {
        if (error) *error = bytes.isEmpty() ? QStringLiteral("the picture could not be encoded") : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<QString> SharingService::writeAttachment(const QImage& image, QString* error)
{
    const QString folderPath = attachmentFolder();
    if (!QDir().mkpath(folderPath)) {
        if (error) *error = QStringLiteral("could not create %1").arg(folderPath);
        return std::nullopt;
    }
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QFile::setPermissions(folderPath, ownerOnly)) {
        if (error) *error = QStringLiteral("could not restrict %1").arg(folderPath);
        return std::nullopt;
    }
    // The pictures of earlier shares have been read by their mailers.
    QDir folder(folderPath);
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(entry.absoluteFilePath());
    const QString name = QStringLiteral("Halvik-Chart-%1.png")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
    const QString path = folder.filePath(name);
    if (!writePNG(image, path, error)) return std::nullopt;
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        QFile::remove(path);
        if (error) *error = QStringLiteral("could not restrict %1").arg(path);
        return std::nullopt;
    }
    return path;
}

void SharingService::perform(const SharingItems& items, QWidget* window) const
{
    switch (m_kind) {
    case Kind::email:
        email(items, window);
        return;
    case Kind::copy:
        copy(items);
        return;
    case Kind::saveImage:
        saveImage(items, window);
        return;
    }
}

void SharingService::email(const SharingItems& items, QWidget* window) const
{
    const QString failed = L("The e-mail could not be created.", "Sharing: Alert title when the mail program failed.");
    const auto tool = emailToolPath();
    if (!tool) {
        showFailure(window, failed, L("No mail program is set up (xdg-email was not found).",
                                      "Sharing: Alert text when the desktop's mail helper is missing."));
        return;
    }
    QString attachment;
    if (items.image && !items.image->isNull()) {
        QString error;
        const auto path = writeAttachment(*items.image, &error);
        if (!path) {
            showFailure(window, failed, error);
            return;
        }
        attachment = *path;
    }
    QPointer<QWidget> anchor = window;
    Workspace::runTool(*tool, mailArguments(items.text, attachment), [anchor, failed](int status) {
        if (status == 0) return;
        showFailure(anchor.data(), failed,
                    L("The mail program ended with status %1.", "Sharing: Alert text when the mail program failed.")
                        .arg(status));
    });
}

void SharingService::copy(const SharingItems& items) const
{
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(items.text);
    if (items.image && !items.image->isNull()) pasteboard.setData(pngData(*items.image), QStringLiteral("image/png"));
}

void SharingService::saveImage(const SharingItems& items, QWidget* window) const
{
    if (!items.image || items.image->isNull()) return;
    auto panel = std::make_shared<SavePanel>();
    panel->setTitle(L("Save Image", "Sharing: Title of the panel that saves the shared picture."));
    panel->setNameFieldStringValue(QStringLiteral("Halvik Chart.png"));
    panel->setAllowedFileExtensions({QStringLiteral("png")});
    panel->setDirectoryURL(QUrl::fromLocalFile(Profile::desktopDirectory()));
    const QImage image = *items.image;
    QPointer<QWidget> anchor = window;
    SavePanel::beginSheet(panel, window, [panel, image, anchor](ModalResponse response) {
        if (response != NSModalResponseOK || !panel->URL().isLocalFile()) return;
        QString path = panel->URL().toLocalFile();
        if (QFileInfo(path).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) != 0)
            path += QStringLiteral(".png");
        QString error;
        if (!writePNG(image, path, &error))
            showFailure(anchor.data(),
                        L("The image could not be saved.", "Sharing: Alert title when saving the picture failed."),
                        QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), error));
    });
}

// ---- The picker ----

SharingServicePicker::SharingServicePicker(SharingItems items) : m_items(std::move(items)) {}

SharingServicePicker::~SharingServicePicker() = default;

std::vector<SharingService> SharingServicePicker::services()
{
    auto proposed = SharingService::servicesForItems(m_items);
    if (m_delegate) return m_delegate->sharingServicesForItems(*this, m_items, std::move(proposed));
    return proposed;
}

void SharingServicePicker::showRelativeToRect(const QRect& rect, QWidget* view, int)
{
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    setParent(menu);
    QPointer<QWidget> window = view ? view->window() : nullptr;
    for (const SharingService& service : services()) {
        QAction* action = menu->addAction(service.title());
        const SharingItems items = m_items;
        QObject::connect(action, &QAction::triggered, menu,
                         [service, items, window] { service.perform(items, window.data()); });
    }
    if (menu->isEmpty()) {
        QAction* none = menu->addAction(L("No Sharing Services", "Sharing: Disabled menu item when nothing can share."));
        none->setEnabled(false);
    }
    const QPoint below = view ? view->mapToGlobal(rect.bottomLeft() + QPoint(0, 1)) : QPoint();
    MenuPresenter presenter;
    {
        std::lock_guard lock(settings().mutex);
        presenter = settings().presenter;
    }
    if (presenter) {
        presenter(*menu, below);
        menu->deleteLater();
        return;
    }
    menu->popup(below);
}

void SharingServicePicker::setMenuPresenterForTesting(MenuPresenter presenter)
{
    std::lock_guard lock(settings().mutex);
    settings().presenter = std::move(presenter);
}
