#include "ShellScreenshots.h"

#include "AboutWindow.h"
#include "Credits.h"
#include "WelcomeView.h"

#include "appkit/ProgressSheet.h"
#include "appkit/Screenshots.h"
#include "foundation/Localization.h"

#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <memory>

namespace {

QImage welcome(bool dragging)
{
    WelcomeView view;
    if (dragging) {
        // The look while a folder hovers over the area.
        auto* area = view.projectCreationArea();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
        area->draggingEntered(DraggingInfo(&data, Qt::CopyAction, QPoint(10, 10), Qt::NoModifier, nullptr));
    }
    return screenshots::grab(&view, QSize(900, 760));
}

QImage about(int tab)
{
    AboutView view;
    view.setSelectedTab(tab);
    return screenshots::grab(&view, QSize(AboutView::minimumWidth, AboutView::minimumHeight));
}

QImage creditsPanel()
{
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(QStringLiteral("Halvik"), &panel);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* browser = new QTextBrowser(&panel);
    browser->setOpenLinks(false);
    browser->setHtml(acknowledgementsHTML().value_or(QStringLiteral("<p>(no credits template)</p>")));
    column->addWidget(browser, 1);
    return screenshots::grab(&panel, QSize(420, 520));
}

QImage importProgress()
{
    ProgressSheet::Configuration configuration;
    configuration.title = L("Importing Backup", "Backup import: Title of the progress sheet.");
    configuration.message = L("Importing your data. This may take a moment.", "Backup import: Message of the progress sheet.");
    configuration.determinate = true;
    configuration.onCancel = [] {};
    auto sheet = ProgressSheet::begin(configuration, nullptr);
    sheet->setProgress(0.42);
    std::unique_ptr<QWidget> content(sheet->makeContentForTesting());
    sheet->end();
    return screenshots::grab(content.get(), QSize(400, content->sizeHint().height()));
}

}  // namespace

void registerShellScreenshots()
{
    screenshots::add(QStringLiteral("main-window-welcome"), [](const screenshots::Context&) { return welcome(false); }, true);
    screenshots::add(QStringLiteral("welcome-dragging"), [](const screenshots::Context&) { return welcome(true); });
    screenshots::add(QStringLiteral("about"), [](const screenshots::Context&) { return about(AboutView::aboutTab); }, true);
    screenshots::add(QStringLiteral("about-acknowledgements"),
                     [](const screenshots::Context&) { return about(AboutView::acknowledgementsTab); }, true);
    screenshots::add(QStringLiteral("credits-panel"), [](const screenshots::Context&) { return creditsPanel(); });
    screenshots::add(QStringLiteral("import-progress"), [](const screenshots::Context&) { return importProgress(); });
}
