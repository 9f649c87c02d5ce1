#pragma once

// The time recap's notifications and the "halvik2" links they carry.
//
// `showRecapURL` is the prefix of a recap link; its query may name the
// calendar unit ("unit", an NSCalendar unit mask: 16 day, 8192 week, 8 month,
// 4 year) and the offset from the current period ("offset"). A link without
// a usable unit shows the unit the notifications are sent for.

#include <QString>

#include <mutex>

class TimeRecapNotifier {
public:
    static inline const QString showRecapURL = QStringLiteral("halvik2://showRecap");

    static TimeRecapNotifier& sharedInstance();
    static void resetForTesting();

    // The calendar unit of the recap notifications (the week unless set).
    quint64 notificationFrequencyUnit() const;
    void setNotificationFrequencyUnit(quint64 unit);

    static constexpr quint64 dayUnit = 16;
    static constexpr quint64 weekUnit = 8192;
    static constexpr quint64 monthUnit = 8;
    static constexpr quint64 yearUnit = 4;

private:
    mutable std::mutex m_mutex;
    quint64 m_unit = weekUnit;
};
