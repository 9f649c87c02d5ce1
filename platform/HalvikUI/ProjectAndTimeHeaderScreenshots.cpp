#include "HalvikUI/ProjectAndTimeHeaderScreenshots.h"

#include "HalvikUI/ProjectAndTimeHeaderView.h"

#include "appkit/Screenshots.h"
#include "appkit/SegmentedControl.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"

#include <QDateTime>
#include <QTimeZone>

void registerProjectAndTimeHeaderScreenshots()
{
    screenshots::add(
        QStringLiteral("project-and-time-header"),
        [](const screenshots::Context& context) {
            OperationQueue queue(QStringLiteral("Header screenshot queue"), QualityOfService::UserInitiated);
            // Today as the programs' clock has it (fixed in the screenshot mode).
            const QDate today = Clock::shared().nowDateTime().toTimeZone(QTimeZone::systemTimeZone()).date();
            const DateRangeHolder day = DateRangeHolder::day(today, QTimeZone::systemTimeZone());

            GroupingListElement project;
            project.kind = GroupingListElement::Kind::project;
            project.identifier = 1;
            project.title = QStringLiteral("Client Work");
            BatchCreateTaskPreviewFactory::Preview preview;
            preview.projectID = 1;
            preview.entries = {DateRangeHolder(day.startSeconds() + 9 * 3600, day.startSeconds() + 10 * 3600),
                               DateRangeHolder(day.startSeconds() + 11 * 3600, day.startSeconds() + 12.5 * 3600),
                               DateRangeHolder(day.startSeconds() + 14 * 3600, day.startSeconds() + 15 * 3600)};

            auto* modes = SegmentedControl::withLabels({QStringLiteral("Projects"), QStringLiteral("Apps"),
                                                        QStringLiteral("Time Entries")},
                                                       SegmentSwitchTracking::selectOne, nullptr, Selector());
            modes->setSelectedSegment(0);

            ProjectAndTimeHeaderView header;
            header.setPalette(context.palette);
            header.setAutoFillBackground(true);
            header.prepare(nullptr,
                           rx::Observable<ProjectAndTimeHeaderView::VisibleTotal>::just(
                               {6 * 3600 + 25 * 60, {ActivityType::appActivities, ActivityType::taskActivities}}),
                           rx::Observable<std::vector<GroupingListElement>>::just({project}),
                           rx::Observable<DateRangeHolder>::just(day),
                           rx::Observable<std::optional<DateRangeHolder>>::just(std::nullopt),
                           rx::Observable<std::vector<DateRangeHolder>>::just({}), rx::Observable<bool>::just(true),
                           rx::Observable<std::optional<BatchCreateTaskPreviewFactory::Preview>>::just(preview),
                           rx::Observable<QPointer<QWidget>>::just(QPointer<QWidget>(modes)), nullptr, queue);
            const QImage image = screenshots::grab(&header, QSize(900, std::max(56, header.sizeHint().height())));
            delete modes;  // the accessory is the layout's, never the header's
            return image;
        },
        true);
}
