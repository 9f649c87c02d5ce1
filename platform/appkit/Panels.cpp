#include "appkit/Panels.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <mutex>

namespace {
const Log::Logger& log()
{
    static const Log::Logger logger(QStringLiteral("appkit"), QStringLiteral("panels"));
    return logger;
}

struct PresenterSlot {
    std::mutex mutex;
    std::shared_ptr<PanelPresenter> presenter;
};
PresenterSlot& slot()
{
    static PresenterSlot instance;
    return instance;
}

void handOn(SavePanel::Completion completion, ModalResponse response)
{
    if (!completion) return;
    DispatchQueue::main().async([completion = std::move(completion), response] { completion(response); });
}

QStringList nameFilters(const SavePanel& panel)
{
    if (panel.allowedFileExtensions().isEmpty()) return {};
    QStringList patterns;
    for (const auto& ext : panel.allowedFileExtensions()) patterns << QStringLiteral("*.") + ext;
    return {patterns.join(QLatin1Char(' '))};
}

void configure(QFileDialog& dialog, const SavePanel& panel)
{
    dialog.setWindowTitle(panel.title().isEmpty() ? panel.message() : panel.title());
    if (!panel.prompt().isEmpty()) dialog.setLabelText(QFileDialog::Accept, panel.prompt());
    if (panel.directoryURL().isLocalFile()) dialog.setDirectory(panel.directoryURL().toLocalFile());
    if (!panel.nameFieldStringValue().isEmpty()) dialog.selectFile(panel.nameFieldStringValue());
    const QStringList filters = nameFilters(panel);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    if (!panel.canCreateDirectories()) options |= QFileDialog::ReadOnly;
    dialog.setOptions(options);
    dialog.setFilter(panel.showsHiddenFiles() ? (QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                              : (QDir::AllEntries | QDir::NoDotAndDotDot));
    if (panel.isOpenPanel()) {
        const auto& open = static_cast<const OpenPanel&>(panel);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (open.canChooseDirectories() && !open.canChooseFiles()) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog.setFileMode(open.allowsMultipleSelection() ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!panel.allowedFileExtensions().isEmpty()) dialog.setDefaultSuffix(panel.allowedFileExtensions().first());
    }
}

QList<QUrl> chosen(const QFileDialog& dialog, const SavePanel& panel)
{
    QList<QUrl> urls;
    for (const auto& file : dialog.selectedFiles()) urls << QUrl::fromLocalFile(file);
    if (panel.isOpenPanel() && !static_cast<const OpenPanel&>(panel).allowsMultipleSelection() && urls.size() > 1)
        urls = urls.mid(0, 1);
    return urls;
}
}  // namespace

ModalResponse SavePanel::runModal()
{
    return PanelPresenter::current()->runModal(*this, QApplication::activeWindow());
}

void SavePanel::beginSheet(const std::shared_ptr<SavePanel>& panel, QWidget* window, Completion completion)
{
    if (!panel) return;
    PanelPresenter::current()->beginSheet(panel, window, std::move(completion));
}

void PanelPresenter::beginSheet(const std::shared_ptr<SavePanel>& panel, QWidget* window, Completion completion)
{
    const ModalResponse response = runModal(*panel, window);
    handOn(std::move(completion), response);
}

std::shared_ptr<PanelPresenter> PanelPresenter::current()
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.presenter) s.presenter = std::make_shared<FileDialogPanelPresenter>();
    return s.presenter;
}

void PanelPresenter::install(std::shared_ptr<PanelPresenter> presenter)
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.presenter = std::move(presenter);
}

ModalResponse FileDialogPanelPresenter::runModal(SavePanel& panel, QWidget* parent)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        log().error(QStringLiteral("no display for the panel \"%1\": cancelled").arg(panel.message()));
        panel.setChosenURLs({});
        return NSModalResponseCancel;
    }
    QFileDialog dialog(parent);
    configure(dialog, panel);
    dialog.setWindowModality(Qt::ApplicationModal);
    const bool ok = dialog.exec() == QDialog::Accepted;
    panel.setChosenURLs(ok ? chosen(dialog, panel) : QList<QUrl>{});
    return ok && !panel.URLs().isEmpty() ? NSModalResponseOK : NSModalResponseCancel;
}

void FileDialogPanelPresenter::beginSheet(const std::shared_ptr<SavePanel>& panel, QWidget* window, Completion completion)
{
    if (!window || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        PanelPresenter::beginSheet(panel, window, std::move(completion));
        return;
    }
    auto* dialog = new QFileDialog(window);
    configure(*dialog, *panel);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, panel, completion = std::move(completion)](int result) {
        const bool ok = result == QDialog::Accepted;
        panel->setChosenURLs(ok ? chosen(*dialog, *panel) : QList<QUrl>{});
        handOn(completion, ok && !panel->URLs().isEmpty() ? NSModalResponseOK : NSModalResponseCancel);
        dialog->deleteLater();
    });
    dialog->open();
}

ModalResponse ScriptedPanelResponder::answer(SavePanel& panel, bool asSheet)
{
    Shown shown;
    shown.openPanel = panel.isOpenPanel();
    shown.title = panel.title();
    shown.message = panel.message();
    shown.prompt = panel.prompt();
    shown.nameFieldStringValue = panel.nameFieldStringValue();
    shown.allowedFileExtensions = panel.allowedFileExtensions();
    shown.asSheet = asSheet;
    if (panel.isOpenPanel()) {
        const auto& open = static_cast<const OpenPanel&>(panel);
        shown.canChooseFiles = open.canChooseFiles();
        shown.canChooseDirectories = open.canChooseDirectories();
        shown.allowsMultipleSelection = open.allowsMultipleSelection();
    }
    Answer reply{NSModalResponseCancel, {}};
    if (m_answers.empty()) ++m_unexpected;
    else {
        reply = m_answers.front();
        m_answers.pop_front();
    }
    QList<QUrl> urls;
    if (reply.response == NSModalResponseOK) {
        for (const auto& url : reply.urls) {
            if (panel.isOpenPanel()) {
                const auto& open = static_cast<const OpenPanel&>(panel);
                const bool isDirectory = url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
                if ((isDirectory && !open.canChooseDirectories()) || (!isDirectory && !open.canChooseFiles())) {
                    ++m_unexpected;
                    continue;
                }
                if (!open.allowsMultipleSelection() && !urls.isEmpty()) {
                    ++m_unexpected;
                    continue;
                }
            } else if (!urls.isEmpty()) {
                ++m_unexpected;
                continue;
            }
            urls << url;
        }
        if (urls.isEmpty()) reply.response = NSModalResponseCancel;
    }
    panel.setChosenURLs(urls);
    shown.response = reply.response;
    m_shown.append(shown);
    return reply.response;
}

ModalResponse ScriptedPanelResponder::runModal(SavePanel& panel, QWidget*) { return answer(panel, false); }

void ScriptedPanelResponder::beginSheet(const std::shared_ptr<SavePanel>& panel, QWidget* window, Completion completion)
{
    const ModalResponse response = answer(*panel, window != nullptr);
    handOn(std::move(completion), response);
}

ScopedPanelPresenter::ScopedPanelPresenter(std::shared_ptr<PanelPresenter> presenter)
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    m_previous = s.presenter;
    s.presenter = std::move(presenter);
}

ScopedPanelPresenter::~ScopedPanelPresenter()
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.presenter = std::move(m_previous);
}
