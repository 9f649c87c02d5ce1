#pragma once

// The date-range picker control: ◀ label ▶ as one segmented control. The
// arrows move the range by one step (DateRangePickerValue::moved), the
// label opens the expanded picker: a popover with presets (today,
// yesterday, this and last week, this and last month, past 7 and 30 days,
// this and last year) and a two-month calendar where two clicks pick a
// custom range of days.
//
// Every change of the range (a pick, an arrow, a preset, `setDateRange`)
// sends the action once (target/action, and the `actionSent` signal).
// Ranges whose dates cannot be formed are reported to DateErrorLogger.
//
// Main thread only.

#include "kits/DateRangePickerValue.h"

#include "appkit/AppKitTypes.h"
#include "appkit/Popover.h"
#include "appkit/SegmentedControl.h"
#include "appkit/TargetAction.h"
#include "appkit/ViewController.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class DateRangePickerView;
class QCalendarWidget;
class QPushButton;
class ExpandedDateRangePickerController;

class DateRangePickerViewDelegate {
public:
    virtual ~DateRangePickerViewDelegate() = default;
    virtual void dateRangePickerViewWillPresentExpandedPicker(DateRangePickerView&) {}
    virtual void dateRangePickerViewDidCloseExpandedPicker(DateRangePickerView&) {}

    WeakRef<DateRangePickerViewDelegate> weakDateRangePickerViewDelegate()
    {
        return WeakRef<DateRangePickerViewDelegate>(this, m_lifetime.watch());
    }

private:
    LifetimeToken m_lifetime;
};

// Formats dates with a pattern made for the locale from a template of
// fields ("yMMMd", "MMMd", "EEEMMMd", "yMMMM", "y"): the locale's long date
// format keeps the fields the template names, in the locale's order.
class DateRangePickerDateFormatter {
public:
    DateRangePickerDateFormatter();

    QLocale locale() const { return m_locale; }
    void setLocale(const QLocale& locale);
    QString dateFormat() const { return m_format; }
    void setDateFormat(const QString& format) { m_format = format; }
    void setLocalizedDateFormatFromTemplate(const QString& fieldTemplate);
    QString fieldTemplate() const { return m_template; }

    QString string(const QDateTime& date, const QTimeZone& timeZone) const;

    static QString patternFromTemplate(const QString& fieldTemplate, const QLocale& locale);

private:
    QLocale m_locale;
    QString m_template;
    QString m_format;
};

class DateRangePickerView : public QWidget, public PopoverDelegate {
    Q_OBJECT

public:
    explicit DateRangePickerView(QWidget* parent = nullptr);
    ~DateRangePickerView() override;

    // The current range (absent only when set so).
    std::optional<DateRangePickerValue> dateRange() const { return m_value; }
    // Sets the range and sends the action once.
    void setDateRange(const std::optional<DateRangePickerValue>& value);

    // The hour at which days start; presets and picks carry it, and the
    // current range takes it (sending the action when that changes it).
    int hourShift() const { return m_hourShift; }
    void setHourShift(int hourShift);

    SegmentStyle segmentStyle() const;
    void setSegmentStyle(SegmentStyle style);

    DateRangePickerDateFormatter& dateFormatter() { return m_formatter; }
    void setDateFormatter(const DateRangePickerDateFormatter& formatter);

    DateRangePickerViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(DateRangePickerViewDelegate* delegate)
    {
        m_delegate = delegate ? delegate->weakDateRangePickerViewDelegate() : WeakRef<DateRangePickerViewDelegate>();
    }

    Selector action() const { return m_targetAction.action(); }
    void setAction(const Selector& action) { m_targetAction.setAction(action); }
    Responder* target() const { return m_targetAction.target(); }
    void setTarget(Responder* target) { m_targetAction.setTarget(target); }

    // The arrows: the range moved by -1 / +1 step.
    void selectPrevious();
    void selectNext();

    // Shows the expanded picker below the control (nothing when it is shown).
    void displayExpandedDatePicker();
    void closeExpandedDatePicker();
    // The expanded picker's popover while shown.
    Popover* expandedPickerPopover() const { return m_popover.get(); }
    ExpandedDateRangePickerController* expandedPickerController() const { return m_expanded.get(); }

    // The presets the expanded picker offers, with their titles.
    struct Preset {
        QString title;
        DateRangePickerValue value;
    };
    std::vector<Preset> presets() const;

    // The label shown for a value.
    QString labelFor(const DateRangePickerValue& value) const;
    QString label() const;
    SegmentedControl* segmentedControl() const { return m_segments; }

    // What the expanded picker calls when the user picks.
    void pick(const DateRangePickerValue& value);

    void popoverDidClose(Popover&) override;

signals:
    void actionSent();

protected:
    // Makes the expanded picker's popover; subclasses adjust it.
    virtual std::unique_ptr<Popover> makePopover();

private:
    void refreshLabel();
    void sendAction();
    void segmentClicked();

    std::optional<DateRangePickerValue> m_value;
    int m_hourShift = 0;
    DateRangePickerDateFormatter m_formatter;
    SegmentedControl* m_segments = nullptr;
    TargetAction m_targetAction;
    WeakRef<DateRangePickerViewDelegate> m_delegate;
    std::unique_ptr<Popover> m_popover;
    std::shared_ptr<ExpandedDateRangePickerController> m_expanded;
};

// The expanded picker's content: the presets in a column, then two months
// side by side (the month of the range's end and the one before). A first
// click on a day starts a range, a second one ends it and picks the days
// between (in either order).
class ExpandedDateRangePickerController : public ViewController {
    Q_OBJECT

public:
    explicit ExpandedDateRangePickerController(DateRangePickerView& picker);
    ~ExpandedDateRangePickerController() override;

    void loadView() override;

    const QList<QPushButton*>& presetButtons() const { return m_presetButtons; }
    // 0: the earlier month, 1: the later one.
    QCalendarWidget* calendar(int index) const { return m_calendars[index]; }
    // What a click on a day does.
    void clickDay(const QDate& date);
    std::optional<QDate> pendingStart() const { return m_pendingStart; }
    // Shows the months around the picker's range and marks the preset it equals.
    void refresh();

private:
    void showMonths(const QDate& laterMonth);
    void highlight(const QDate& first, const QDate& last);

    QPointer<DateRangePickerView> m_picker;
    QList<QPushButton*> m_presetButtons;
    std::vector<DateRangePickerView::Preset> m_presets;
    QCalendarWidget* m_calendars[2] = {nullptr, nullptr};
    std::optional<QDate> m_pendingStart;
    QDate m_highlightFirst;
    QDate m_highlightLast;
};

// The toolbar's picker: its popover animates exactly when the main
// application's popover animations are on (read each time one is made).
class CustomizedDateRangePickerView : public DateRangePickerView {
    Q_OBJECT

public:
    using DateRangePickerView::DateRangePickerView;

protected:
    std::unique_ptr<Popover> makePopover() override;
};

// Registers "date-range-picker-expanded": the picker with its expanded
// picker shown below it.
void registerDateRangePickerScreenshots();
