#include "preferences/PreferencesWindowControllerWithUndo.h"

#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/PreferencesSupport.h"
#include "appkit/Screenshots.h"
#include "appkit/Window.h"
#include "preferences/PreferencesPanes.h"

#include <QComboBox>
#include <QPainter>

UndoManager* PreferencesWindowControllerWithUndo::windowWillReturnUndoManager(Window&)
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return nullptr;
    return wrapper->db()->undoManager();
}

std::shared_ptr<PreferencesWindowControllerWithUndo> PreferencesWindowControllerWithUndo::makeConfigured(
    std::vector<std::shared_ptr<ViewController>> panes)
{
    auto controller = std::make_shared<PreferencesWindowControllerWithUndo>();
    Window* window = controller->window();
    window->setDelegate(controller.get());
    window->setToolbarStyle(WindowToolbarStyle::preference);
    controller->setCenterToolbarItems(false);
    controller->setPreferencePanes(std::move(panes));
    return controller;
}

void registerPreferencesScreenshots()
{
    screenshots::add(QStringLiteral("preferences-window-empty"), [](const screenshots::Context&) {
        auto controller = PreferencesWindowControllerWithUndo::makeConfigured(makePreferencesPanes(nullptr));
        controller->activatePane(controller->preferencePanes().front().get(), false);
        Window* window = controller->window();
        const QImage image = screenshots::grab(window);
        window->close();
        return image;
    }, true);
    // The filled panes, each in the window as it opens.
    const struct {
        const char* name;
        int pane;
    } panes[] = {
        {"preferences-general", 0},  {"preferences-tracking", 1},   {"preferences-advanced", 2},
        {"preferences-exclusions", 6}, {"preferences-rule-order", 5},
    };
    for (const auto& entry : panes) {
        const int index = entry.pane;
        screenshots::add(QString::fromUtf8(entry.name), [index](const screenshots::Context&) {
            // Two exclusions to show (the screenshot profile has none).
            const bool exclusions = index == 6;
            if (exclusions)
                HelperPreferencesExclusions::setExclusionsPredicate(
                    HelperPreferences::sharedInstance(),
                    Predicate::parse(QStringLiteral(R"(application.bundleIdentifier == "com.example.banking" OR )"
                                                    R"(windowTitle CONTAINS[cd] "private")")));
            auto controller = PreferencesWindowControllerWithUndo::makeConfigured(makePreferencesPanes(nullptr));
            controller->activatePane(controller->preferencePanes()[size_t(index)].get(), false);
            Window* window = controller->window();
            const QImage image = screenshots::grab(window);
            window->close();
            if (exclusions) HelperPreferencesExclusions::setExclusionsPredicate(HelperPreferences::sharedInstance(), std::nullopt);
            return image;
        }, index == 0 || index == 5);
    }
    // The Rule Order pane on the first team of the profile.
    screenshots::add(QStringLiteral("preferences-rule-order-team"), [](const screenshots::Context&) {
        auto controller = PreferencesWindowControllerWithUndo::makeConfigured(makePreferencesPanes(nullptr));
        auto* pane = dynamic_cast<ProjectRuleOrderViewController*>(controller->preferencePanes()[5].get());
        controller->activatePane(pane, false);
        Window* window = controller->window();
        (void)screenshots::grab(window);
        if (pane && pane->membershipSelector && pane->membershipSelector->count() > 1) {
            pane->membershipSelector->setCurrentIndex(0);
            pane->membershipSelected();
        }
        const QImage image = screenshots::grab(window);
        window->close();
        return image;
    });
    // Every pane on its own, at half size, in toolbar order.
    screenshots::add(QStringLiteral("preferences-panes"), [](const screenshots::Context& context) {
        const auto panes = makePreferencesPanes(nullptr);
        const QSize cell(preferencesPaneDefaultSize.width() / 2, preferencesPaneDefaultSize.height() / 2);
        constexpr int columns = 4;
        constexpr int gap = 8;
        const int rows = (int(panes.size()) + columns - 1) / columns;
        QImage sheet(columns * (cell.width() + gap) + gap, rows * (cell.height() + gap) + gap, QImage::Format_RGB32);
        sheet.fill(context.palette.color(QPalette::Mid));
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < int(panes.size()); ++i) {
            QWidget* view = panes[size_t(i)]->view();
            const QImage image = screenshots::grab(view, panes[size_t(i)]->preferredContentSize());
            view->hide();
            const QRect target(gap + (i % columns) * (cell.width() + gap), gap + (i / columns) * (cell.height() + gap),
                               cell.width(), cell.height());
            painter.drawImage(target, image);
        }
        return sheet;
    });
}
