#include "kits/ShortcutRecorderView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

KeyboardShortcut shortcut(const char* key, quint64 flags)
{
    return KeyboardShortcut{QString::fromUtf8(key), flags, std::nullopt};
}

void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &event);
}

void click(QWidget& widget, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(ShortcutRecorderTest, ShowsShortcutsTheWayTheDesktopWritesThem)
{
    struct Case {
        KeyboardShortcut shortcut;
        const char* shown;
    };
    const Case cases[] = {
        {shortcut("t", KeyboardShortcut::controlModifier | KeyboardShortcut::optionModifier), "Ctrl+Alt+T"},
        {shortcut("k", KeyboardShortcut::commandModifier | KeyboardShortcut::shiftModifier), "Shift+Super+K"},
        {shortcut("K", KeyboardShortcut::controlModifier), "Ctrl+Shift+K"},
        {shortcut("\xEF\x9C\x84", 0), "F1"},  // U+F704
        {shortcut(" ", KeyboardShortcut::optionModifier), "Alt+Space"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortcutRecorderView::displayString(c.shortcut), QString::fromUtf8(c.shown)) << c.shown;
}

TEST(ShortcutRecorderTest, RecordsTheNextKeyWithItsModifiersAndEscapeCancels)
{
    ShortcutRecorderView view;
    view.resize(200, 22);
    std::vector<std::optional<KeyboardShortcut>> changes;
    QObject::connect(&view, &ShortcutRecorderView::shortcutValueChanged,
                     [&](const std::optional<KeyboardShortcut>& value) { changes.push_back(value); });

    click(view, QPoint(20, 11));
    ASSERT_TRUE(view.isRecording());
    press(view, Qt::Key_Control, Qt::ControlModifier);  // a modifier alone keeps waiting
    EXPECT_TRUE(view.isRecording());
    press(view, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(view.isRecording());
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(view.shortcutValue());
    EXPECT_EQ(view.shortcutValue()->keyEquivalent, QStringLiteral("t"));
    EXPECT_EQ(view.shortcutValue()->modifierFlags, KeyboardShortcut::controlModifier | KeyboardShortcut::optionModifier);
    EXPECT_EQ(view.shownText(), QStringLiteral("Ctrl+Alt+T"));

    // Escape while recording keeps the value.
    view.beginRecording();
    press(view, Qt::Key_Escape);
    EXPECT_FALSE(view.isRecording());
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_TRUE(view.shortcutValue());

    // Backspace while recording clears it; so does the clear button.
    view.beginRecording();
    press(view, Qt::Key_Backspace);
    EXPECT_FALSE(view.shortcutValue());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes.back());

    view.setShortcutValue(shortcut("j", KeyboardShortcut::commandModifier));
    EXPECT_EQ(changes.size(), 2u);  // setting the bound value is no user change
    const QRect clear = view.clearButtonRect();
    ASSERT_FALSE(clear.isEmpty());
    click(view, clear.center());
    EXPECT_FALSE(view.shortcutValue());
    EXPECT_EQ(changes.size(), 3u);
}

TEST(ShortcutRecorderTest, ARefusedShortcutKeepsTheOldValueAndSaysWhy)
{
    class Refusing final : public ShortcutValidator {
    public:
        bool isShortcutAlreadyTakenBySystem(const KeyboardShortcut& s, QString* explanation) const override
        {
            if (s.keyEquivalent != QStringLiteral("q")) return false;
            if (explanation) *explanation = QStringLiteral("Taken by the desktop.");
            return true;
        }
    };
    ShortcutRecorderView view;
    view.setValidator(std::make_shared<Refusing>());
    const KeyboardShortcut old = shortcut("t", KeyboardShortcut::controlModifier);
    view.setShortcutValue(old);
    QStringList refusals;
    int changes = 0;
    QObject::connect(&view, &ShortcutRecorderView::refused, [&](const QString& why) { refusals << why; });
    QObject::connect(&view, &ShortcutRecorderView::shortcutValueChanged, [&] { ++changes; });

    view.beginRecording();
    press(view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(view.shortcutValue(), old);
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Taken by the desktop.")});
    EXPECT_EQ(view.shownText(), QStringLiteral("Taken by the desktop."));

    // A bare letter would steal typing: refused with a reason of our own.
    view.beginRecording();
    EXPECT_TRUE(view.refusal().isEmpty());
    press(view, Qt::Key_A);
    EXPECT_EQ(view.shortcutValue(), old);
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_TRUE(refusals.back().contains(QStringLiteral("A"))) << refusals.back().toStdString();
    EXPECT_EQ(changes, 0);
}

}  // namespace
