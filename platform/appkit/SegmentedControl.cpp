#include "appkit/SegmentedControl.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {
constexpr int padding = 10;
constexpr int imageGap = 4;
}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_relay.subscribe([this](int segment) {
        if (m_syncing || segment == selectedSegment()) return;
        m_syncing = true;
        setSelectedSegment(segment);
        m_syncing = false;
    }).disposed(m_bag);
}

SegmentedControl::~SegmentedControl() = default;

SegmentedControl* SegmentedControl::withLabels(const QStringList& labels, SegmentSwitchTracking mode, Responder* target,
                                               const Selector& action, QWidget* parent)
{
    auto* control = new SegmentedControl(parent);
    control->setSegmentCount(int(labels.size()));
    for (int i = 0; i < labels.size(); ++i) control->setLabel(labels[i], i);
    control->setTrackingMode(mode);
    control->setTarget(target);
    control->setAction(action);
    return control;
}

void SegmentedControl::setSegmentCount(int count)
{
    count = std::max(0, count);
    const int before = selectedSegment();
    while (m_segments.size() > count) m_segments.removeLast();
    while (m_segments.size() < count) m_segments.append(Segment{});
    if (m_lastSelected >= count) m_lastSelected = -1;
    updateGeometry();
    update();
    if (before != selectedSegment()) selectionDidChange();
}

#define SEGMENT_OR(segment, fallback) \
    if ((segment) < 0 || (segment) >= m_segments.size()) return fallback

void SegmentedControl::setLabel(const QString& label, int segment)
{
    SEGMENT_OR(segment, );
    m_segments[segment].label = label;
    updateGeometry();
    update();
}
QString SegmentedControl::labelForSegment(int segment) const
{
    SEGMENT_OR(segment, {});
    return m_segments[segment].label;
}
void SegmentedControl::setImage(const QIcon& image, int segment)
{
    SEGMENT_OR(segment, );
    m_segments[segment].image = image;
    updateGeometry();
    update();
}
QIcon SegmentedControl::imageForSegment(int segment) const
{
    SEGMENT_OR(segment, {});
    return m_segments[segment].image;
}
void SegmentedControl::setToolTip(const QString& toolTip, int segment)
{
    SEGMENT_OR(segment, );
    m_segments[segment].toolTip = toolTip;
}
QString SegmentedControl::toolTipForSegment(int segment) const
{
    SEGMENT_OR(segment, {});
    return m_segments[segment].toolTip;
}
void SegmentedControl::setWidth(double width, int segment)
{
    SEGMENT_OR(segment, );
    m_segments[segment].width = width;
    updateGeometry();
    update();
}
double SegmentedControl::widthForSegment(int segment) const
{
    SEGMENT_OR(segment, 0);
    return m_segments[segment].width;
}
void SegmentedControl::setEnabled(bool enabled, int segment)
{
    SEGMENT_OR(segment, );
    m_segments[segment].enabled = enabled;
    update();
}
bool SegmentedControl::isEnabledForSegment(int segment) const
{
    SEGMENT_OR(segment, false);
    return m_segments[segment].enabled;
}
void SegmentedControl::setTag(std::int64_t tag, int segment)
{
    SEGMENT_OR(segment, );
    m_segments[segment].tag = tag;
}
std::int64_t SegmentedControl::tagForSegment(int segment) const
{
    SEGMENT_OR(segment, 0);
    return m_segments[segment].tag;
}

void SegmentedControl::setTrackingMode(SegmentSwitchTracking mode)
{
    m_trackingMode = mode;
    if (mode == SegmentSwitchTracking::selectOne) {
        const int keep = selectedSegment();
        for (int i = 0; i < m_segments.size(); ++i) m_segments[i].selected = i == keep;
    }
    update();
}

int SegmentedControl::selectedSegment() const
{
    if (m_lastSelected >= 0 && m_lastSelected < m_segments.size() && m_segments[m_lastSelected].selected) return m_lastSelected;
    for (int i = 0; i < m_segments.size(); ++i)
        if (m_segments[i].selected) return i;
    return -1;
}

void SegmentedControl::setSelectedSegment(int segment)
{
    const int before = selectedSegment();
    if (segment < 0 || segment >= m_segments.size()) {
        for (auto& s : m_segments) s.selected = false;
        m_lastSelected = -1;
    } else {
        if (m_trackingMode != SegmentSwitchTracking::selectAny)
            for (auto& s : m_segments) s.selected = false;
        m_segments[segment].selected = true;
        m_lastSelected = segment;
    }
    update();
    if (before != selectedSegment() || m_trackingMode == SegmentSwitchTracking::selectAny) selectionDidChange();
}

bool SegmentedControl::isSelectedForSegment(int segment) const
{
    SEGMENT_OR(segment, false);
    return m_segments[segment].selected;
}

void SegmentedControl::setSelected(bool selected, int segment)
{
    SEGMENT_OR(segment, );
    if (selected) {
        setSelectedSegment(segment);
        return;
    }
    const int before = selectedSegment();
    m_segments[segment].selected = false;
    if (m_lastSelected == segment) m_lastSelected = -1;
    update();
    if (before != selectedSegment()) selectionDidChange();
}

bool SegmentedControl::selectSegmentWithTag(std::int64_t tag)
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].tag == tag) {
            setSelectedSegment(i);
            return true;
        }
    }
    return false;
}

void SegmentedControl::selectionDidChange()
{
    const int selected = selectedSegment();
    if (!m_syncing && m_relay.value() != selected) {
        m_syncing = true;
        m_relay.accept(selected);
        m_syncing = false;
    }
    emit selectionChanged(selected);
}

bool SegmentedControl::performClickOnSegment(int segment)
{
    if (!isEnabled() || segment < 0 || segment >= m_segments.size() || !m_segments[segment].enabled) return false;
    m_clicked = segment;
    switch (m_trackingMode) {
    case SegmentSwitchTracking::selectOne:
        setSelectedSegment(segment);
        break;
    case SegmentSwitchTracking::selectAny:
        setSelected(!m_segments[segment].selected, segment);
        break;
    case SegmentSwitchTracking::momentary:
    case SegmentSwitchTracking::momentaryAccelerator:
        // The clicked segment reads as selected while its action runs.
        m_segments[segment].selected = true;
        m_lastSelected = segment;
        break;
    }
    const bool handled = m_targetAction.sendAction(this);
    emit actionSent();
    if (m_trackingMode == SegmentSwitchTracking::momentary || m_trackingMode == SegmentSwitchTracking::momentaryAccelerator) {
        if (segment < m_segments.size()) m_segments[segment].selected = false;
        m_lastSelected = -1;
        update();
    }
    return handled;
}

int SegmentedControl::segmentWidth(int segment) const
{
    const Segment& s = m_segments[segment];
    if (s.width > 0) return int(s.width);
    const QFontMetrics metrics(font());
    int width = 0;
    if (!s.image.isNull()) width += 16;
    if (!s.label.isEmpty()) width += (width ? imageGap : 0) + metrics.horizontalAdvance(s.label);
    return width + 2 * padding;
}

QRect SegmentedControl::rectForSegment(int segment) const
{
    SEGMENT_OR(segment, {});
    int x = 0;
    for (int i = 0; i < segment; ++i) x += segmentWidth(i);
    return QRect(x, 0, segmentWidth(segment), height());
}

int SegmentedControl::segmentAt(const QPoint& point) const
{
    for (int i = 0; i < m_segments.size(); ++i)
        if (rectForSegment(i).contains(point)) return i;
    return -1;
}

QSize SegmentedControl::sizeHint() const
{
    int width = 0;
    for (int i = 0; i < m_segments.size(); ++i) width += segmentWidth(i);
    const int height = std::max(24, QFontMetrics(font()).height() + 8);
    return QSize(std::max(width, 24), height);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 6, 6);
    painter.fillPath(outline, pal.color(QPalette::Button));
    painter.save();
    painter.setClipPath(outline);
    for (int i = 0; i < m_segments.size(); ++i) {
        const Segment& s = m_segments[i];
        const QRect r = rectForSegment(i);
        const bool selected = s.selected;
        const bool enabled = isEnabled() && s.enabled;
        if (selected) painter.fillRect(r, pal.color(QPalette::Highlight));
        else if (i == m_pressed) painter.fillRect(r, pal.color(QPalette::Mid));
        if (i > 0 && !selected && !m_segments[i - 1].selected) {
            painter.setPen(pal.color(QPalette::Mid));
            painter.drawLine(QPointF(r.left() + 0.5, r.top() + 5), QPointF(r.left() + 0.5, r.bottom() - 4));
        }
        const QColor text = !enabled ? pal.color(QPalette::Disabled, QPalette::ButtonText)
                            : selected ? pal.color(QPalette::HighlightedText)
                                       : pal.color(QPalette::ButtonText);
        const QFontMetrics metrics(font());
        int contentWidth = (s.image.isNull() ? 0 : 16) + (s.label.isEmpty() ? 0 : metrics.horizontalAdvance(s.label)) +
                           (!s.image.isNull() && !s.label.isEmpty() ? imageGap : 0);
        int x = r.left() + (r.width() - contentWidth) / 2;
        if (!s.image.isNull()) {
            const QRect imageRect(x, r.top() + (r.height() - 16) / 2, 16, 16);
            s.image.paint(&painter, imageRect, Qt::AlignCenter, enabled ? (selected ? QIcon::Selected : QIcon::Normal) : QIcon::Disabled);
            x += 16 + imageGap;
        }
        if (!s.label.isEmpty()) {
            painter.setPen(text);
            painter.drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, s.label);
        }
    }
    painter.restore();
    painter.setPen(QPen(pal.color(QPalette::Mid), 1));
    painter.drawPath(outline);
    if (hasFocus()) {
        painter.setPen(QPen(pal.color(QPalette::Highlight), 2));
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 5, 5);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = segmentAt(event->position().toPoint());
    update();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const int segment = segmentAt(event->position().toPoint());
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    if (segment >= 0 && segment == pressed) performClickOnSegment(segment);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    if (m_trackingMode == SegmentSwitchTracking::selectOne && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        int segment = selectedSegment();
        for (int i = 0; i < m_segments.size(); ++i) {
            segment += step;
            if (segment < 0 || segment >= m_segments.size()) break;
            if (m_segments[segment].enabled) {
                performClickOnSegment(segment);
                break;
            }
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SegmentedControl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int segment = segmentAt(help->pos());
        const QString tip = segment >= 0 ? m_segments[segment].toolTip : QString();
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this, rectForSegment(segment));
        return true;
    }
    return QWidget::event(event);
}
