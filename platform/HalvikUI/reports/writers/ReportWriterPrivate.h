#pragma once

// Shared pieces of the writers (not part of their interface).

#include "HalvikUI/reports/writers/ReportWriter.h"

#include <QString>

namespace ReportWriters::detail {

// Asks the control once per batch: throws ReportWriteCancelled when it
// says so, and reports progress.
class BatchGate {
public:
    BatchGate(const ReportWriteControl& control, size_t total) : m_control(control), m_total(total) {}
    // Before row `index` (0 included).
    void beforeRow(size_t index)
    {
        const size_t batch = m_control.batchSize ? m_control.batchSize : 1000;
        if (index % batch != 0) return;
        check(index);
    }
    void finished() { check(m_total); }

private:
    void check(size_t index)
    {
        if (m_control.isCancelled && m_control.isCancelled()) throw ReportWriteCancelled();
        if (m_control.progress) m_control.progress(m_total ? double(index) / double(m_total) : 1.0);
    }
    const ReportWriteControl& m_control;
    size_t m_total;
};

// "Total", localised.
QString totalTitle();
// The date range as shown at the head of a report ("3 Mar 2026 – 9 Mar 2026").
QString dateRangeText(const std::pair<QDateTime, QDateTime>& range);
// A CSV text with the formula prefix when it needs one, and quoted when
// it needs to be.
QString csvDisarmed(const QString& text);
QString csvQuoted(const QString& text);
// The index of the duration column, or -1.
int durationColumn(const ReportDocument& document);
// Where the total row puts its title and its duration (under the duration
// column, else after the last column), and how many cells it has.
struct TotalRowLayout {
    size_t label;
    size_t total;
    size_t cells;
};
TotalRowLayout totalRowLayout(const ReportDocument& document);

void writeXlsxFile(const ReportDocument& document, const QString& path, const ReportWriteControl& control);

}  // namespace ReportWriters::detail
