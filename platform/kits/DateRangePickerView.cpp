#include "kits/DateRangePickerView.h"

#include "kits/DateErrorLogger.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/Localization.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kPreviousSegment = 0;
constexpr int kLabelSegment = 1;
constexpr int kNextSegment = 2;

struct Token {
    QChar field;  // null for a literal
    int length = 0;
    QString text;
};

std::vector<Token> tokenize(const QString& pattern)
{
    std::vector<Token> tokens;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'd' || c == u'M' || c == u'y') {
            int j = i;
            while (j < pattern.size() && pattern.at(j) == c) ++j;
            tokens.push_back({c, j - i, pattern.mid(i, j - i)});
            i = j;
        } else {
            int j = i;
            while (j < pattern.size() && pattern.at(j) != u'd' && pattern.at(j) != u'M' && pattern.at(j) != u'y') ++j;
            tokens.push_back({QChar(), 0, pattern.mid(i, j - i)});
            i = j;
        }
    }
    return tokens;
}

QDate dateOf(double seconds, const QTimeZone& zone, int hourShift)
{
    const auto days = DateRangeHolder(seconds, seconds).days(zone, hourShift);
    return days.empty() ? QDate() : days.front();
}

}  // namespace

// MARK: - DateRangePickerDateFormatter

DateRangePickerDateFormatter::DateRangePickerDateFormatter()
{
    setLocalizedDateFormatFromTemplate(QStringLiteral("yMMMd"));
}

void DateRangePickerDateFormatter::setLocale(const QLocale& locale)
{
    m_locale = locale;
    if (!m_template.isEmpty())
        m_format = patternFromTemplate(m_template, m_locale);
}

void DateRangePickerDateFormatter::setLocalizedDateFormatFromTemplate(const QString& fieldTemplate)
{
    m_template = fieldTemplate;
    m_format = patternFromTemplate(fieldTemplate, m_locale);
}

QString DateRangePickerDateFormatter::string(const QDateTime& date, const QTimeZone& timeZone) const
{
    if (!date.isValid())
        return {};
    return m_locale.toString(date.toTimeZone(timeZone), m_format);
}

QString DateRangePickerDateFormatter::patternFromTemplate(const QString& fieldTemplate, const QLocale& locale)
{
    const bool weekday = fieldTemplate.contains(u'E');
    const bool day = fieldTemplate.contains(u'd');
    const bool year = fieldTemplate.contains(u'y');
    const int months = int(fieldTemplate.count(u'M'));
    QString result;
    bool pendingLiteral = false;
    QString literal;
    for (const Token& token : tokenize(locale.dateFormat(QLocale::LongFormat))) {
        if (token.field.isNull()) {
            literal += token.text;
            pendingLiteral = true;
            continue;
        }
        QString text;
        if (token.field == u'd' && token.length >= 3 && weekday)
            text = QStringLiteral("ddd");
        else if (token.field == u'd' && token.length < 3 && day)
            text = token.text;
        else if (token.field == u'M' && months > 0)
            text = QString(std::min(months, 4), u'M');
        else if (token.field == u'y' && year)
            text = QStringLiteral("yyyy");
        if (text.isEmpty()) {
            if (result.isEmpty()) literal.clear();
            continue;
        }
        if (!result.isEmpty() && pendingLiteral)
            result += literal.isEmpty() ? QStringLiteral(" ") : literal;
        else if (!result.isEmpty())
            result += u' ';
        result += text;
        literal.clear();
        pendingLiteral = false;
    }
    if (result.isEmpty())
        return locale.dateFormat(QLocale::ShortFormat);
    return result;
}

// MARK: - DateRangePickerView

DateRangePickerView::DateRangePickerView(QWidget* parent) : QWidget(parent)
{
    m_segments = new SegmentedControl(this);
    m_segments->setSegmentCount(3);
    m_segments->setTrackingMode(SegmentSwitchTracking::momentary);
    m_segments->setLabel(QStringLiteral("◀"), kPreviousSegment);
    m_segments->setLabel(QStringLiteral("▶"), kNextSegment);
    m_segments->setToolTip(L("Previous", "Date Range Picker: Tool tip of the button that shows the previous range."),
                           kPreviousSegment);
    m_segments->setToolTip(L("Next", "Date Range Picker: Tool tip of the button that shows the next range."), kNextSegment);
    m_segments->setToolTip(L("Choose a date range", "Date Range Picker: Tool tip of the range label."), kLabelSegment);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_segments);
    connect(m_segments, &SegmentedControl::actionSent, this, [this] { segmentClicked(); });
    m_value = DateRangePickerValue::today(0);
    refreshLabel();
}

DateRangePickerView::~DateRangePickerView()
{
    if (m_popover)
        m_popover->close();
}

void DateRangePickerView::setDateRange(const std::optional<DateRangePickerValue>& value)
{
    m_value = value;
    refreshLabel();
    if (m_expanded)
        m_expanded->refresh();
    sendAction();
}

void DateRangePickerView::pick(const DateRangePickerValue& value)
{
    setDateRange(value);
}

void DateRangePickerView::setHourShift(int hourShift)
{
    m_hourShift = hourShift;
    if (m_value && m_value->hourShift() != hourShift)
        setDateRange(m_value->withHourShift(hourShift));
}

SegmentStyle DateRangePickerView::segmentStyle() const
{
    return m_segments->segmentStyle();
}

void DateRangePickerView::setSegmentStyle(SegmentStyle style)
{
    m_segments->setSegmentStyle(style);
}

void DateRangePickerView::setDateFormatter(const DateRangePickerDateFormatter& formatter)
{
    m_formatter = formatter;
    refreshLabel();
}

void DateRangePickerView::selectPrevious()
{
    if (m_value)
        setDateRange(m_value->moved(-1));
}

void DateRangePickerView::selectNext()
{
    if (m_value)
        setDateRange(m_value->moved(1));
}

void DateRangePickerView::segmentClicked()
{
    switch (m_segments->clickedSegment()) {
    case kPreviousSegment:
        selectPrevious();
        break;
    case kNextSegment:
        selectNext();
        break;
    case kLabelSegment:
        displayExpandedDatePicker();
        break;
    default:
        break;
    }
}

void DateRangePickerView::sendAction()
{
    m_targetAction.sendAction(this);
    emit actionSent();
}

std::unique_ptr<Popover> DateRangePickerView::makePopover()
{
    auto popover = std::make_unique<Popover>();
    popover->setBehavior(PopoverBehavior::transient);
    return popover;
}

void DateRangePickerView::displayExpandedDatePicker()
{
    if (m_popover && m_popover->isShown())
        return;
    m_popover = makePopover();
    m_expanded = std::make_shared<ExpandedDateRangePickerController>(*this);
    m_expanded->loadViewIfNeeded();
    m_expanded->refresh();
    m_popover->setContentViewController(m_expanded);
    m_popover->setDelegate(this);
    if (auto* d = delegate())
        d->dateRangePickerViewWillPresentExpandedPicker(*this);
    m_popover->show(m_segments->rectForSegment(kLabelSegment).translated(m_segments->pos()), this, RectEdge::maxY);
}

void DateRangePickerView::closeExpandedDatePicker()
{
    if (m_popover && m_popover->isShown())
        m_popover->close();
}

void DateRangePickerView::popoverDidClose(Popover& popover)
{
    if (&popover != m_popover.get())
        return;
    if (auto* d = delegate())
        d->dateRangePickerViewDidCloseExpandedPicker(*this);
}

std::vector<DateRangePickerView::Preset> DateRangePickerView::presets() const
{
    const int h = m_hourShift;
    using V = DateRangePickerValue;
    return {
        {L("Today", "Date Range Picker: Preset."), V::calendarUnit(CalendarUnit::day, 0, h)},
        {L("Yesterday", "Date Range Picker: Preset."), V::calendarUnit(CalendarUnit::day, -1, h)},
        {L("This Week", "Date Range Picker: Preset."), V::calendarUnit(CalendarUnit::weekOfYear, 0, h)},
        {L("Last Week", "Date Range Picker: Preset."), V::calendarUnit(CalendarUnit::weekOfYear, -1, h)},
        {L("This Month", "Date Range Picker: Preset."), V::calendarUnit(CalendarUnit::month, 0, h)},
        {L("Last Month", "Date Range Picker: Preset."), V::calendarUnit(CalendarUnit::month, -1, h)},
        {L("Past 7 Days", "Date Range Picker: Preset."), V::pastDays(7, h)},
        {L("Past 30 Days", "Date Range Picker: Preset."), V::pastDays(30, h)},
        {L("This Year", "Date Range Picker: Preset."), V::calendarUnit(CalendarUnit::year, 0, h)},
        {L("Last Year", "Date Range Picker: Preset."), V::calendarUnit(CalendarUnit::year, -1, h)},
    };
}

QString DateRangePickerView::labelFor(const DateRangePickerValue& value) const
{
    const QTimeZone zone = DateRangePickerValue::localTimeZone();
    const auto [start, end] = value.bounds();
    const QDateTime startDate = ReferenceDate::dateTime(start);
    const QDateTime endDate = ReferenceDate::dateTime(end);
    if (!startDate.isValid() || !endDate.isValid() || start > end) {
        DateErrorLogger::log(QStringLiteral("DateRangePickerView.label ") + QString::fromUtf8(value.encoded()),
                             DateRangePickerValue::currentDate());
        return QStringLiteral("—");
    }
    const auto span = [&] {
        const QDate first = dateOf(start, zone, value.hourShift());
        const QDate last = dateOf(end, zone, value.hourShift());
        if (first == last)
            return m_formatter.string(startDate, zone);
        return Localization::localizedFormat("%@ – %@", "Date Range Picker: A range of dates (first day – last day).",
                               m_formatter.string(startDate, zone), m_formatter.string(endDate, zone));
    };
    if (value.form() == DateRangePickerValue::Form::pastDays)
        return Localization::localizedFormat("Past %@ Days", "Date Range Picker: The last N days, today included.",
                               value.numberOfPastDays());
    if (value.form() == DateRangePickerValue::Form::custom)
        return span();
    const int offset = value.offset();
    switch (value.unit()) {
    case CalendarUnit::day:
        if (offset == 0) return L("Today", "Date Range Picker: Preset.");
        if (offset == -1) return L("Yesterday", "Date Range Picker: Preset.");
        break;
    case CalendarUnit::weekOfYear:
        if (offset == 0) return L("This Week", "Date Range Picker: Preset.");
        if (offset == -1) return L("Last Week", "Date Range Picker: Preset.");
        break;
    case CalendarUnit::month:
        if (offset == 0) return L("This Month", "Date Range Picker: Preset.");
        if (offset == -1) return L("Last Month", "Date Range Picker: Preset.");
        return m_formatter.locale().toString(startDate.toTimeZone(zone), QStringLiteral("MMMM yyyy"));
    case CalendarUnit::quarter:
        if (offset == 0) return L("This Quarter", "Date Range Picker: Preset.");
        if (offset == -1) return L("Last Quarter", "Date Range Picker: Preset.");
        break;
    case CalendarUnit::year:
        if (offset == 0) return L("This Year", "Date Range Picker: Preset.");
        if (offset == -1) return L("Last Year", "Date Range Picker: Preset.");
        return QString::number(startDate.toTimeZone(zone).date().year());
    case CalendarUnit::hour:
        return m_formatter.locale().toString(startDate.toTimeZone(zone), QStringLiteral("HH:mm"));
    }
    return span();
}

QString DateRangePickerView::label() const
{
    return m_segments->labelForSegment(kLabelSegment);
}

void DateRangePickerView::refreshLabel()
{
    m_segments->setLabel(m_value ? labelFor(*m_value) : QStringLiteral("—"), kLabelSegment);
    m_segments->setWidth(std::max(150, m_segments->fontMetrics().horizontalAdvance(label()) + 24), kLabelSegment);
    updateGeometry();
}

// MARK: - ExpandedDateRangePickerController

ExpandedDateRangePickerController::ExpandedDateRangePickerController(DateRangePickerView& picker) : m_picker(&picker) {}

ExpandedDateRangePickerController::~ExpandedDateRangePickerController() = default;

void ExpandedDateRangePickerController::loadView()
{
    auto* root = new QWidget;
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_presets = m_picker ? m_picker->presets() : std::vector<DateRangePickerView::Preset>{};
    for (size_t i = 0; i < m_presets.size(); ++i) {
        auto* button = new QPushButton(m_presets[i].title);
        button->setFlat(true);
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 3px 10px; }"));
        connect(button, &QPushButton::clicked, this, [this, i] {
            if (m_picker) {
                QPointer<DateRangePickerView> picker = m_picker;
                picker->pick(m_presets[i].value);
                if (picker) picker->closeExpandedDatePicker();
            }
        });
        m_presetButtons << button;
        column->addWidget(button);
    }
    column->addStretch(1);
    row->addLayout(column);
    for (int index = 0; index < 2; ++index) {
        auto* calendar = new QCalendarWidget;
        calendar->setGridVisible(false);
        calendar->setNavigationBarVisible(true);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
        calendar->setFirstDayOfWeek(Qt::Monday);
        calendar->setMinimumSize(250, 210);
        connect(calendar, &QCalendarWidget::clicked, this, [this](const QDate& date) { clickDay(date); });
        connect(calendar, &QCalendarWidget::currentPageChanged, this, [this, index](int year, int month) {
            // The two months stay neighbours.
            const QDate page(year, month, 1);
            QCalendarWidget* other = m_calendars[1 - index];
            const QDate wanted = page.addMonths(index == 0 ? 1 : -1);
            if (other && (other->yearShown() != wanted.year() || other->monthShown() != wanted.month()))
                other->setCurrentPage(wanted.year(), wanted.month());
        });
        m_calendars[index] = calendar;
        row->addWidget(calendar);
    }
    setView(root);
    setPreferredContentSize(root->sizeHint());
}

void ExpandedDateRangePickerController::showMonths(const QDate& laterMonth)
{
    const QDate earlier = laterMonth.addMonths(-1);
    m_calendars[1]->setCurrentPage(laterMonth.year(), laterMonth.month());
    m_calendars[0]->setCurrentPage(earlier.year(), earlier.month());
}

void ExpandedDateRangePickerController::highlight(const QDate& first, const QDate& last)
{
    for (QCalendarWidget* calendar : m_calendars) {
        if (!calendar) continue;
        if (m_highlightFirst.isValid())
            for (QDate d = m_highlightFirst; d <= m_highlightLast; d = d.addDays(1))
                calendar->setDateTextFormat(d, QTextCharFormat());
    }
    m_highlightFirst = first;
    m_highlightLast = last;
    if (!first.isValid() || !last.isValid() || first.daysTo(last) > 400)
        return;
    QTextCharFormat format;
    const QPalette palette = view()->palette();
    format.setBackground(palette.color(QPalette::Highlight));
    format.setForeground(palette.color(QPalette::HighlightedText));
    for (QCalendarWidget* calendar : m_calendars)
        for (QDate d = first; d <= last; d = d.addDays(1))
            calendar->setDateTextFormat(d, format);
}

void ExpandedDateRangePickerController::refresh()
{
    if (!isViewLoaded() || !m_picker)
        return;
    const auto value = m_picker->dateRange();
    for (size_t i = 0; i < m_presets.size(); ++i)
        m_presetButtons[int(i)]->setChecked(value && m_presets[i].value == *value);
    if (!value) {
        showMonths(DateRangePickerValue::currentDate().toTimeZone(DateRangePickerValue::localTimeZone()).date());
        highlight({}, {});
        return;
    }
    const QTimeZone zone = DateRangePickerValue::localTimeZone();
    const auto [start, end] = value->bounds();
    const QDate first = dateOf(start, zone, value->hourShift());
    const QDate last = dateOf(end, zone, value->hourShift());
    if (!first.isValid() || !last.isValid()) {
        DateErrorLogger::log(QStringLiteral("ExpandedDateRangePicker.refresh ") + QString::fromUtf8(value->encoded()),
                             DateRangePickerValue::currentDate());
        showMonths(DateRangePickerValue::currentDate().toTimeZone(zone).date());
        highlight({}, {});
        return;
    }
    showMonths(last);
    highlight(first, last);
}

void ExpandedDateRangePickerController::clickDay(const QDate& date)
{
    if (!date.isValid() || !m_picker)
        return;
    if (!m_pendingStart) {
        m_pendingStart = date;
        highlight(date, date);
        return;
    }
    const QDate first = std::min(*m_pendingStart, date);
    const QDate last = std::max(*m_pendingStart, date);
    m_pendingStart.reset();
    const auto value = DateRangePickerValue::customDays(first, last, m_picker->hourShift());
    if (!value.isValid()) {
        DateErrorLogger::log(QStringLiteral("ExpandedDateRangePicker.clickDay ") + last.toString(Qt::ISODate),
                             first.startOfDay(DateRangePickerValue::localTimeZone()));
        return;
    }
    QPointer<DateRangePickerView> picker = m_picker;
    picker->pick(value);
    if (picker) picker->closeExpandedDatePicker();
}

// MARK: - CustomizedDateRangePickerView

std::unique_ptr<Popover> CustomizedDateRangePickerView::makePopover()
{
    auto popover = DateRangePickerView::makePopover();
    popover->setAnimates(MainAppPreferences::sharedInstance().popoverAnimationsEnabled());
    return popover;
}
