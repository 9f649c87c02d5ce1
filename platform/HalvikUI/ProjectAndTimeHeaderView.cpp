#include "HalvikUI/ProjectAndTimeHeaderView.h"

#include "appkit/Button.h"
#include "appkit/SystemColors.h"
#include "appkit/ViewController.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/Mutations.h"
#include "HalvikDatabase/values/DurationFormatter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QStringList>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace {

QDateTime localDateTime(double seconds)
{
    return ReferenceDate::dateTime(seconds).toTimeZone(QTimeZone::systemTimeZone());
}

// The text of a range whose end is exclusive (the start of what follows).
QString dayRangeText(const DateRangeHolder& range)
{
    const QLocale locale;
    const QDate first = localDateTime(range.startSeconds()).date();
    const double lastInstant = std::max(range.startSeconds(), range.endSeconds() - 1);
    const QDate last = localDateTime(lastInstant).date();
    if (!first.isValid() || !last.isValid()) return QString();
    if (first == last) return locale.toString(first, QLocale::LongFormat);
    return QStringLiteral("%1 \u2013 %2").arg(locale.toString(first, QStringLiteral("ddd d MMM yyyy")),
                                                locale.toString(last, QStringLiteral("ddd d MMM yyyy")));
}

QString timeRangeText(const DateRangeHolder& range)
{
    const QLocale locale;
    const QDateTime start = localDateTime(range.startSeconds());
    const QDateTime end = localDateTime(range.endSeconds());
    if (!start.isValid() || !end.isValid()) return QString();
    const QString startText = locale.toString(start.time(), QLocale::ShortFormat);
    const QString endText = start.date() == end.date()
        ? locale.toString(end.time(), QLocale::ShortFormat)
        : QStringLiteral("%1 %2").arg(locale.toString(end.date(), QStringLiteral("ddd d MMM")),
                                      locale.toString(end.time(), QLocale::ShortFormat));
    return QStringLiteral("%1, %2 \u2013 %3")
        .arg(locale.toString(start.date(), QStringLiteral("ddd d MMM yyyy")), startText, endText);
}

}  // namespace

ProjectAndTimeHeaderView::ProjectAndTimeHeaderView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProjectAndTimeHeaderView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(TextStyles::font(TextStyle::title2));
    m_titleLabel->setText(titleFor({}));
    m_dateRangeLabel = new QLabel(this);
    m_dateRangeLabel->setTextFormat(Qt::PlainText);
    updateSecondaryTextColor();
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_dateRangeLabel);
    row->addLayout(texts, 1);

    m_accessoryHost = new QHBoxLayout;
    m_accessoryHost->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_accessoryHost);

    m_batchButton = new Button(this);
    m_batchButton->setObjectName(QStringLiteral("batchCreateButton"));
    m_batchButton->setVisible(false);
    connect(m_batchButton, &QPushButton::clicked, this, [this] { createTimeEntriesFromPreview(); });
    row->addWidget(m_batchButton);

    m_totalLabel = new QLabel(this);
    m_totalLabel->setTextFormat(Qt::PlainText);
    m_totalLabel->setFont(TextStyles::monospacedDigitSystemFont(TextStyles::systemFontSize() + 4, QFont::DemiBold));
    m_totalLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_totalLabel);
}

ProjectAndTimeHeaderView::~ProjectAndTimeHeaderView()
{
    // The accessory belongs to its layout, not to the header.
    if (m_accessory) {
        m_accessory->hide();
        m_accessory->setParent(nullptr);
    }
}

QString ProjectAndTimeHeaderView::titleFor(const std::vector<GroupingListElement>& selectedElements)
{
    QStringList titles;
    for (const GroupingListElement& element : selectedElements) {
        if (element.kind == GroupingListElement::Kind::allActivities) continue;
        if (!element.title.isEmpty()) titles << element.title;
    }
    if (titles.isEmpty())
        return L("All Activities", "Main Window: Header: Title when no project is selected.");
    return titles.join(QStringLiteral(", "));
}

QString ProjectAndTimeHeaderView::batchButtonTitleFor(int count)
{
    if (count == 1) return L("Create 1 time entry", "Main Window: Header: Title of the button that creates one time entry from the preview.");
    return Localization::localizedFormat("Create %ld time entries",
                                         "Main Window: Header: Title of the button that creates time entries from the preview.",
                                         count);
}

void ProjectAndTimeHeaderView::prepare(std::shared_ptr<PotentiallyMutableDatabase> db,
                                       rx::Observable<VisibleTotal> visibleTotal,
                                       rx::Observable<std::vector<GroupingListElement>> selectedElements,
                                       rx::Observable<DateRangeHolder> dateRange,
                                       rx::Observable<std::optional<DateRangeHolder>> timeFilter,
                                       rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities,
                                       rx::Observable<bool> batchCreateTaskPreviewEnabled,
                                       rx::Observable<std::optional<BatchCreateTaskPreviewFactory::Preview>> batchPreview,
                                       rx::Observable<QPointer<QWidget>> accessoryView,
                                       ViewController* hostingViewController, OperationQueue&)
{
    m_db = std::move(db);
    m_hostingViewController = hostingViewController;
    m_disposeBag = rx::DisposeBag();
    QPointer<ProjectAndTimeHeaderView> self(this);

    visibleTotal
        .subscribe([self](const VisibleTotal& total) {
            if (!self) return;
            self->m_total = total;
            self->updateTotalText();
        })
        .disposed(m_disposeBag);
    selectedElements
        .subscribe([self](const std::vector<GroupingListElement>& elements) {
            if (!self) return;
            self->m_titleLabel->setText(titleFor(elements));
            self->postSizeChangedIfNeeded();
        })
        .disposed(m_disposeBag);
    dateRange
        .subscribe([self](const DateRangeHolder& range) {
            if (!self) return;
            self->m_dateRange = range;
            self->updateDateRangeText();
        })
        .disposed(m_disposeBag);
    timeFilter
        .subscribe([self](const std::optional<DateRangeHolder>& range) {
            if (!self) return;
            self->m_timeFilter = range;
            self->updateDateRangeText();
        })
        .disposed(m_disposeBag);
    dateRangesForSelectedActivities
        .subscribe([self](const std::vector<DateRangeHolder>& ranges) {
            if (!self) return;
            self->m_selectedActivityRanges = ranges;
            self->updateTotalText();
        })
        .disposed(m_disposeBag);
    batchCreateTaskPreviewEnabled
        .subscribe([self](bool enabled) {
            if (!self) return;
            self->m_batchEnabled = enabled;
            self->updateBatchButton();
        })
        .disposed(m_disposeBag);
    batchPreview
        .subscribe([self](const std::optional<BatchCreateTaskPreviewFactory::Preview>& preview) {
            if (!self) return;
            self->m_preview = preview;
            self->updateBatchButton();
        })
        .disposed(m_disposeBag);
    accessoryView
        .subscribe([self](const QPointer<QWidget>& view) {
            if (self) self->setAccessory(view.data());
        })
        .disposed(m_disposeBag);
}

QString ProjectAndTimeHeaderView::titleText() const
{
    return m_titleLabel->text();
}

QString ProjectAndTimeHeaderView::dateRangeText() const
{
    return m_dateRangeLabel->text();
}

QString ProjectAndTimeHeaderView::totalText() const
{
    return m_totalLabel->text();
}

QString ProjectAndTimeHeaderView::batchButtonTitle() const
{
    return m_batchButton->isHidden() ? QString() : m_batchButton->text();
}

void ProjectAndTimeHeaderView::setAccessory(QWidget* view)
{
    if (m_accessory.data() == view) return;
    if (m_accessory) {
        m_accessoryHost->removeWidget(m_accessory);
        m_accessory->hide();
        m_accessory->setParent(nullptr);
    }
    m_accessory = view;
    if (view) {
        m_accessoryHost->addWidget(view);
        view->show();
    }
    postSizeChangedIfNeeded();
}

void ProjectAndTimeHeaderView::updateDateRangeText()
{
    QString text;
    if (m_timeFilter) text = timeRangeText(*m_timeFilter);
    else if (m_dateRange) text = dayRangeText(*m_dateRange);
    m_dateRangeLabel->setText(text);
    postSizeChangedIfNeeded();
}

void ProjectAndTimeHeaderView::updateTotalText()
{
    const DurationFormatter formatter(DurationFormatter::Style::abbreviated);
    QString text;
    if (m_total.duration && std::isfinite(*m_total.duration)) text = formatter.format(std::max(0.0, *m_total.duration));
    double selected = 0;
    for (const DateRangeHolder& range : m_selectedActivityRanges) selected += std::max(0.0, range.duration());
    if (!text.isEmpty() && selected > 0 && std::isfinite(selected))
        text = Localization::localizedFormat("%@ of %@", "Main Window: Header: Duration of the selected activities and the visible total.",
                                             formatter.format(selected), text);
    m_totalLabel->setText(text);
    QStringList counted;
    if (m_total.includedActivityTypes.count(ActivityType::appActivities))
        counted << L("Activities", "Main Window: Header: Tool tip part: the total counts recorded activities.");
    if (m_total.includedActivityTypes.count(ActivityType::taskActivities))
        counted << L("Time Entries", "Main Window: Header: Tool tip part: the total counts time entries.");
    m_totalLabel->setToolTip(counted.join(QStringLiteral(" + ")));
    postSizeChangedIfNeeded();
}

void ProjectAndTimeHeaderView::updateBatchButton()
{
    const bool visible = m_batchEnabled && m_preview && m_preview->count() > 0;
    if (visible) m_batchButton->setTitle(batchButtonTitleFor(m_preview->count()));
    m_batchButton->setVisible(visible);
    postSizeChangedIfNeeded();
}

bool ProjectAndTimeHeaderView::createTimeEntriesFromPreview()
{
    if (!m_db || !m_batchEnabled || !m_preview || m_preview->count() == 0) return false;
    const BatchCreateTaskPreviewFactory::Preview preview = *m_preview;
    // The preview is used up: until the next one arrives (computed from the
    // new entries), a second click must not write the same entries again.
    m_preview.reset();
    updateBatchButton();
    const bool written = m_db->mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [preview](DatabaseMutator& mutator) {
        for (const DateRangeHolder& range : preview.entries) {
            TaskActivity::Create create;
            create.startDate = range.startSeconds();
            create.endDate = range.endSeconds();
            create.projectID = Identifier<Project>(preview.projectID);
            create.provenance = QStringLiteral("manual");
            create.enforcePermissionsAndApply(mutator);
        }
    });
    // Nothing was written (the error was shown): the offer stands.
    if (!written && !m_preview) {
        m_preview = preview;
        updateBatchButton();
    }
    return written;
}

void ProjectAndTimeHeaderView::updateSecondaryTextColor()
{
    // The secondary label colour of the header's own palette (light or dark).
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55);
    QPalette labelPalette = m_dateRangeLabel->palette();
    labelPalette.setColor(QPalette::WindowText, secondary);
    m_dateRangeLabel->setPalette(labelPalette);
}

void ProjectAndTimeHeaderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_dateRangeLabel) updateSecondaryTextColor();
}

void ProjectAndTimeHeaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().height() != event->oldSize().height()) postSizeChangedIfNeeded();
}

void ProjectAndTimeHeaderView::postSizeChangedIfNeeded()
{
    const int height = std::max(sizeHint().height(), this->height());
    if (height == m_lastPostedHeight) return;
    m_lastPostedHeight = height;
    NotificationCenter::defaultCenter().post(sizeChangedNotification, this);
}
