#include "kits/ShortcutRecorderView.h"

#include "foundation/Localization.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

namespace {

constexpr char16_t firstFunctionKeyCharacter = 0xF704;  // F1

QString keyName(const QString& keyEquivalent)
{
    if (keyEquivalent.size() != 1) return keyEquivalent;
    const char16_t c = keyEquivalent.at(0).unicode();
    if (c >= firstFunctionKeyCharacter && c <= 0xF726) return QStringLiteral("F%1").arg(int(c - firstFunctionKeyCharacter) + 1);
    switch (c) {
    case 0xF700: return QStringLiteral("Up");
    case 0xF701: return QStringLiteral("Down");
    case 0xF702: return QStringLiteral("Left");
    case 0xF703: return QStringLiteral("Right");
    case 0xF727: return QStringLiteral("Ins");
    case 0xF728: return QStringLiteral("Del");
    case 0xF729: return QStringLiteral("Home");
    case 0xF72B: return QStringLiteral("End");
    case 0xF72C: return QStringLiteral("PgUp");
    case 0xF72D: return QStringLiteral("PgDown");
    case 0x0D:
    case 0x03: return QStringLiteral("Return");
    case 0x09: return QStringLiteral("Tab");
    case 0x1B: return QStringLiteral("Esc");
    case 0x08:
    case 0x7F: return QStringLiteral("Backspace");
    case 0x20: return QStringLiteral("Space");
    default: return keyEquivalent.toUpper();
    }
}

// The key equivalent of a Qt key, or nothing.
std::optional<QString> keyEquivalentForKey(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return QString(QChar(char16_t(firstFunctionKeyCharacter + (key - Qt::Key_F1))));
    switch (key) {
    case Qt::Key_Up: return QString(QChar(char16_t(0xF700)));
    case Qt::Key_Down: return QString(QChar(char16_t(0xF701)));
    case Qt::Key_Left: return QString(QChar(char16_t(0xF702)));
    case Qt::Key_Right: return QString(QChar(char16_t(0xF703)));
    case Qt::Key_Insert: return QString(QChar(char16_t(0xF727)));
    case Qt::Key_Delete: return QString(QChar(char16_t(0xF728)));
    case Qt::Key_Home: return QString(QChar(char16_t(0xF729)));
    case Qt::Key_End: return QString(QChar(char16_t(0xF72B)));
    case Qt::Key_PageUp: return QString(QChar(char16_t(0xF72C)));
    case Qt::Key_PageDown: return QString(QChar(char16_t(0xF72D)));
    case Qt::Key_Return:
    case Qt::Key_Enter: return QString(QChar(char16_t(0x0D)));
    case Qt::Key_Tab: return QString(QChar(char16_t(0x09)));
    case Qt::Key_Escape: return QString(QChar(char16_t(0x1B)));
    case Qt::Key_Backspace: return QString(QChar(char16_t(0x08)));
    default: break;
    }
    // Printable ASCII keys are their own code, letters upper-case.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return QString(QChar(char16_t(key))).toLower();
    return std::nullopt;
}

}  // namespace

ShortcutRecorderView::ShortcutRecorderView(QWidget* parent)
    : QWidget(parent)
    , m_validator(std::make_shared<ShortcutValidator>())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(L("Keyboard shortcut", "Shortcut recorder: accessible name of the control."));
}

ShortcutRecorderView::~ShortcutRecorderView() = default;

void ShortcutRecorderView::setStyle(int style)
{
    m_style = style;
    update();
}

void ShortcutRecorderView::setShortcutValue(const std::optional<KeyboardShortcut>& value)
{
    m_value = value;
    setToolTip(QString());
    update();
}

QString ShortcutRecorderView::displayString(const KeyboardShortcut& shortcut)
{
    QStringList parts;
    const quint64 flags = shortcut.modifierFlags;
    const bool upperLetter = shortcut.keyEquivalent.size() == 1 && shortcut.keyEquivalent.at(0).isUpper();
    if (flags & KeyboardShortcut::controlModifier) parts << QStringLiteral("Ctrl");
    if (flags & KeyboardShortcut::optionModifier) parts << QStringLiteral("Alt");
    if ((flags & KeyboardShortcut::shiftModifier) || upperLetter) parts << QStringLiteral("Shift");
    if (flags & KeyboardShortcut::commandModifier) parts << QStringLiteral("Super");
    parts << keyName(shortcut.keyEquivalent);
    return parts.join(QLatin1Char('+'));
}

std::optional<KeyboardShortcut> ShortcutRecorderView::shortcutForKeyEvent(const QKeyEvent& event)
{
    const auto equivalent = keyEquivalentForKey(event.key());
    if (!equivalent) return std::nullopt;
    KeyboardShortcut shortcut;
    shortcut.keyEquivalent = *equivalent;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::ControlModifier) shortcut.modifierFlags |= KeyboardShortcut::controlModifier;
    if (modifiers & Qt::AltModifier) shortcut.modifierFlags |= KeyboardShortcut::optionModifier;
    if (modifiers & Qt::ShiftModifier) shortcut.modifierFlags |= KeyboardShortcut::shiftModifier;
    if (modifiers & Qt::MetaModifier) shortcut.modifierFlags |= KeyboardShortcut::commandModifier;
    if (event.nativeScanCode() > 0) shortcut.keyCode = qint64(event.nativeScanCode());
    return shortcut;
}

QString ShortcutRecorderView::shownText() const
{
    if (m_recording) return L("Type shortcut", "Shortcut recorder: text while recording a shortcut.");
    if (!m_refusal.isEmpty()) return m_refusal;
    if (m_value) return displayString(*m_value);
    return L("Record Shortcut", "Shortcut recorder: text when no shortcut is set.");
}

QRect ShortcutRecorderView::clearButtonRect() const
{
    if (!m_value || m_recording) return {};
    const int side = std::max(10, height() - 8);
    return QRect(width() - side - 4, (height() - side) / 2, side, side);
}

QSize ShortcutRecorderView::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+Super+PgDown")) + 40;
    return QSize(std::max(width, 160), 22);
}

QSize ShortcutRecorderView::minimumSizeHint() const
{
    return QSize(120, 22);
}

void ShortcutRecorderView::beginRecording()
{
    m_recording = true;
    m_refusal.clear();
    setFocus(Qt::OtherFocusReason);
    update();
}

void ShortcutRecorderView::endRecording()
{
    m_recording = false;
    update();
}

void ShortcutRecorderView::take(const KeyboardShortcut& shortcut)
{
    QString explanation;
    if (m_validator && !m_validator->validateShortcut(shortcut, &explanation)) {
        if (explanation.isEmpty())
            explanation = L("%1 cannot be used: add Ctrl or Super to the key.",
                            "Shortcut recorder: explanation when a shortcut lacks a modifier that keeps typing free.")
                              .arg(displayString(shortcut));
        m_recording = false;
        m_refusal = explanation;
        setToolTip(explanation);
        update();
        emit refused(explanation);
        return;
    }
    m_recording = false;
    m_value = shortcut;
    setToolTip(QString());
    update();
    emit shortcutValueChanged(m_value);
}

void ShortcutRecorderView::clearByUser()
{
    m_recording = false;
    m_refusal.clear();
    const bool had = m_value.has_value();
    m_value.reset();
    update();
    if (had) emit shortcutValueChanged(m_value);
}

void ShortcutRecorderView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(event);
    if (clearButtonRect().contains(event->position().toPoint())) {
        clearByUser();
        return;
    }
    if (m_recording)
        endRecording();
    else
        beginRecording();
}

void ShortcutRecorderView::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            beginRecording();
            return;
        }
        return QWidget::keyPressEvent(event);
    }
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (modifiers == Qt::NoModifier) {
        if (event->key() == Qt::Key_Escape) {
            endRecording();
            return;
        }
        if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
            clearByUser();
            return;
        }
    }
    const auto shortcut = shortcutForKeyEvent(*event);
    if (!shortcut) return;  // a modifier alone: keep waiting for the key
    take(*shortcut);
}

bool ShortcutRecorderView::event(QEvent* event)
{
    // While recording, every key is ours (Tab included).
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (m_recording && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorderView::focusOutEvent(QFocusEvent* event)
{
    if (m_recording) endRecording();
    QWidget::focusOutEvent(event);
}

void ShortcutRecorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_style == 0 ? frame.height() / 2 : 4;
    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    QColor fill = m_recording ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
    if (m_recording) fill.setAlphaF(0.18f);
    painter.fillPath(path, fill);
    if (m_style == 0 || hasFocus()) {
        painter.setPen(QPen(hasFocus() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), 1));
        painter.drawPath(path);
    }

    QColor textColor = pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    if (!m_refusal.isEmpty() && !m_recording) textColor = QColor(0xC6, 0x28, 0x28);
    else if (!m_value && !m_recording) textColor = pal.color(QPalette::PlaceholderText);
    painter.setPen(textColor);
    const QRect clear = clearButtonRect();
    QRect textRect = rect().adjusted(8, 0, clear.isEmpty() ? -8 : -(clear.width() + 8), 0);
    const QString text = fontMetrics().elidedText(shownText(), Qt::ElideMiddle, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter, text);

    if (!clear.isEmpty()) {
        painter.setPen(Qt::NoPen);
        QColor circle = pal.color(QPalette::Mid);
        painter.setBrush(circle);
        painter.drawEllipse(QRectF(clear));
        painter.setPen(QPen(pal.color(QPalette::Base), 1.5));
        const QRectF cross = QRectF(clear).adjusted(clear.width() * 0.3, clear.height() * 0.3, -clear.width() * 0.3,
                                                    -clear.height() * 0.3);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
}
