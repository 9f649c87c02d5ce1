#include "appkit/ProgressSheet.h"

#include "appkit/ProgressIndicator.h"
#include "appkit/SystemColors.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

std::shared_ptr<ProgressSheet> ProgressSheet::begin(Configuration configuration, Window* window)
{
    std::shared_ptr<ProgressSheet> sheet(new ProgressSheet(std::move(configuration), window));
    std::weak_ptr<ProgressSheet> weak = sheet;
    sheet->m_pendingShow = DispatchQueue::main().asyncAfter(std::max(0.0, sheet->m_configuration.showDelay), [weak] {
        if (auto strong = weak.lock()) strong->show();
    });
    return sheet;
}

ProgressSheet::ProgressSheet(Configuration configuration, Window* window)
    : m_configuration(std::move(configuration)), m_window(window)
{
}

ProgressSheet::~ProgressSheet()
{
    if (m_pendingShow) m_pendingShow->cancel();
    if (m_sheet) {
        if (m_attached && m_window) m_window->endSheet(m_sheet.data());
        delete m_sheet.data();
    }
}

QWidget* ProgressSheet::buildContent()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);

    auto* title = new QLabel(m_configuration.title, content);
    QFont titleFont = TextStyles::font(TextStyle::headline);
    title->setFont(titleFont);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);

    m_messageLabel = new QLabel(m_configuration.message, content);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    QPalette palette = m_messageLabel->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryLabelColor());
    m_messageLabel->setPalette(palette);
    column->addWidget(m_messageLabel);

    m_indicator = new ProgressIndicator(content);
    m_indicator->setIndicatorStyle(ProgressIndicatorStyle::bar);
    m_indicator->setMinValue(0);
    m_indicator->setMaxValue(1);
    m_indicator->setIndeterminate(!m_configuration.determinate);
    m_indicator->setDoubleValue(m_progress);
    m_indicator->setMinimumWidth(320);
    if (!m_configuration.determinate) m_indicator->startAnimation();
    column->addWidget(m_indicator);

    if (m_configuration.onCancel) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        m_cancelButton = new QPushButton(L("Cancel", "Progress sheet: Title of the button that stops the work."), content);
        m_cancelButton->setEnabled(!m_cancelled);
        QObject::connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
        row->addWidget(m_cancelButton);
        column->addLayout(row);
    }
    return content;
}

QWidget* ProgressSheet::makeContentForTesting()
{
    return buildContent();
}

void ProgressSheet::show()
{
    if (m_ended || m_shown) return;
    m_shown = true;
    auto* sheet = new Window;
    sheet->setTitle(m_configuration.title);
    sheet->setContentView(buildContent());
    sheet->setCloseButtonHidden(true);
    sheet->resize(sheet->sizeHint().expandedTo(QSize(360, 0)));
    m_sheet = sheet;
    if (m_window && m_window->isVisible()) {
        m_attached = true;
        m_window->beginSheet(sheet);
    } else {
        m_attached = false;
        sheet->center();
        sheet->makeKeyAndOrderFront();
    }
}

void ProgressSheet::setProgress(double fraction)
{
    m_progress = std::clamp(fraction, 0.0, 1.0);
    if (m_indicator) m_indicator->setDoubleValue(m_progress);
}

void ProgressSheet::setMessage(const QString& message)
{
    m_configuration.message = message;
    if (m_messageLabel) m_messageLabel->setText(message);
}

void ProgressSheet::cancel()
{
    if (m_cancelled || m_ended || !m_configuration.onCancel) return;
    m_cancelled = true;
    if (m_cancelButton) m_cancelButton->setEnabled(false);
    auto handler = m_configuration.onCancel;
    handler();
}

void ProgressSheet::end()
{
    if (m_ended) return;
    m_ended = true;
    if (m_pendingShow) m_pendingShow->cancel();
    if (m_sheet) {
        if (m_attached && m_window) m_window->endSheet(m_sheet.data());
        m_sheet->close();
        m_sheet->deleteLater();
    }
}
