#pragma once

// A control that shows and records a global keyboard shortcut.
//
// It shows the shortcut as the desktop writes it ("Ctrl+Alt+T": Command is
// the Super key, Option the Alt key). A click starts recording: the next key
// pressed with its modifiers becomes the shortcut, once the validator
// accepts it; Escape cancels; Backspace or Delete (without modifiers), or
// the clear button at the right end, clears the shortcut. A shortcut the
// validator refuses is not taken: the old value stays and the control shows
// why until the next click.
//
// `shortcutValue` is the bindable value: setting it shows it (no signal);
// the user's changes are announced by `shortcutValueChanged`.
//
// Main thread only.

#include "HalvikLegacy/StartTaskShortcut.h"
#include "kits/ShortcutValidator.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QKeyEvent;

class ShortcutRecorderView : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutRecorderView(QWidget* parent = nullptr);
    ~ShortcutRecorderView() override;

    // The look: 0 the rounded, bordered control; 1 a flat one.
    int style() const { return m_style; }
    void setStyle(int style);

    // Asked before a recorded shortcut is taken (a plain ShortcutValidator
    // unless replaced; null accepts every shortcut the key gives).
    std::shared_ptr<ShortcutValidator> validator() const { return m_validator; }
    void setValidator(std::shared_ptr<ShortcutValidator> validator) { m_validator = std::move(validator); }

    std::optional<KeyboardShortcut> shortcutValue() const { return m_value; }
    void setShortcutValue(const std::optional<KeyboardShortcut>& value);

    bool isRecording() const { return m_recording; }
    void beginRecording();
    void endRecording();
    // Why the last recorded shortcut was refused (empty after the next click).
    QString refusal() const { return m_refusal; }

    // "Ctrl+Alt+T"; the key alone for a shortcut without modifiers.
    static QString displayString(const KeyboardShortcut& shortcut);
    // The shortcut a key press stands for, or nothing for a key that cannot
    // be one (a modifier alone, an unknown key).
    static std::optional<KeyboardShortcut> shortcutForKeyEvent(const QKeyEvent& event);

    // The shown text (the shortcut, the recording prompt, the refusal or
    // the placeholder).
    QString shownText() const;
    // Where the clear button is (empty without a value).
    QRect clearButtonRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void shortcutValueChanged(const std::optional<KeyboardShortcut>& value);
    void refused(const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void take(const KeyboardShortcut& shortcut);
    void clearByUser();

    int m_style = 0;
    std::shared_ptr<ShortcutValidator> m_validator;
    std::optional<KeyboardShortcut> m_value;
    bool m_recording = false;
    QString m_refusal;
};
