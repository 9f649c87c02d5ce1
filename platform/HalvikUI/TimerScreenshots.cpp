#include "HalvikUI/TimerScreenshots.h"

#include "HalvikUI/AddOrEditTaskActivityController.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/StartTaskActivityController.h"

#include "HalvikDatabase/Database.h"

#include "appkit/Popover.h"
#include "appkit/Screenshots.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

std::shared_ptr<PotentiallyMutableDatabase> sharedDatabase()
{
    auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) throw std::runtime_error("no database");
    return wrapper->db();
}

std::optional<Identifier<Project>> firstProject(const PotentiallyMutableDatabase& db)
{
    if (const auto holder = db.combinedProjectsHolder().value())
        for (const ProjectWrapper* wrapper : holder->allByRuleListPosition())
            if (wrapper && wrapper->backingEntity) return wrapper->backingEntity->id;
    return std::nullopt;
}

// A stand-in toolbar with the anchor button, the popover hanging below it,
// painted into one picture.
QImage renderWithPopover(const screenshots::Context& context, const QString& anchorText,
                         const std::function<Popover*(QWidget* anchor)>& show)
{
    QWidget host;
    host.setPalette(context.palette);
    host.setAutoFillBackground(true);
    host.resize(560, 380);
    auto* anchor = new QLabel(anchorText, &host);
    anchor->setAlignment(Qt::AlignCenter);
    anchor->setFrameShape(QFrame::StyledPanel);
    anchor->setGeometry(200, 12, 160, 30);
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.show();
    QCoreApplication::processEvents();

    Popover* popover = show(anchor);
    if (!popover || !popover->window()) throw std::runtime_error("the popover did not show");
    QImage image = screenshots::grabWithPopoverWindow(host, *popover->window(), context.palette);
    popover->close();
    return image;
}

QImage renderAddTimeEntry(const screenshots::Context& context)
{
    auto db = sharedDatabase();
    auto editor = std::make_shared<AddOrEditTaskActivityController>(
        db, TaskActivityDescriptor::AnalyticsAttributes::addedFromMainWindow());
    Popover popover;
    popover.setAnimates(false);
    return renderWithPopover(context, QStringLiteral("Add Time Entry"), [&](QWidget* anchor) {
        popover.setContentViewController(editor);
        editor->setHostingPopover(&popover, true);
        popover.show(anchor->rect(), anchor, RectEdge::maxY);
        const QDate today = ReferenceDate::dateTime(trackingNow()).toLocalTime().date();
        const DateRangeHolder day = DateRangeHolder::day(today, QTimeZone::systemTimeZone());
        editor->setDateRange(day.startSeconds() + 10 * 3600, day.startSeconds() + 11.25 * 3600);
        editor->configureForAddingTaskActivity(false);
        editor->setSuggestedProjectID(firstProject(*db));
        editor->editorView()->titleEdit()->setText(QStringLiteral("Quarterly planning"));
        return &popover;
    });
}

QImage renderStartTimer(const screenshots::Context& context)
{
    auto db = sharedDatabase();
    QPointer<Popover> popover;
    QImage image = renderWithPopover(context, QStringLiteral("Start Timer"), [&](QWidget* anchor) {
        popover = StartTaskActivityController::presentForSendingNotification(db, anchor->rect(), anchor, RectEdge::maxY,
                                                                             firstProject(*db), QStringLiteral("Code review"));
        if (popover) popover->setAnimates(false);
        return popover.data();
    });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return image;
}

}  // namespace

void registerTimerScreenshots()
{
    screenshots::add(QStringLiteral("add-time-entry-popover"), renderAddTimeEntry, true);
    screenshots::add(QStringLiteral("start-timer-popover"), renderStartTimer, true);
}
