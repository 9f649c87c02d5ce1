#pragma once

// Buttons (NSButton): a title and an image placed by `imagePosition`, a
// bezel or none, a tool tip, a key equivalent, dragged types, and target /
// action (appkit/TargetAction.h). Check boxes and radio buttons are the
// `switchButton` and `radio` types, with a state.
//
// Main thread only.

#include "appkit/AppKitTypes.h"
#include "appkit/Pasteboard.h"
#include "appkit/TargetAction.h"

#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include <cstdint>
#include <optional>

enum class CellImagePosition {
    noImage = 0,
    imageOnly = 1,
    imageLeft = 2,
    imageRight = 3,
    imageBelow = 4,
    imageAbove = 5,
    imageOverlaps = 6,
    imageLeading = 7,
    imageTrailing = 8,
};

enum class ButtonType { momentaryLight = 0, pushOnPushOff = 1, toggle = 2, switchButton = 3, radio = 4, momentaryPushIn = 7 };

enum class BezelStyle { automatic = 0, push = 1, rounded = 1, flexiblePush = 2, texturedRounded = 11, recessed = 13, inline_ = 15 };

enum class ControlSize { regular = 0, small = 1, mini = 2, large = 3, extraLarge = 4 };

class Button : public QPushButton, public ValidatedUserInterfaceItem {
    Q_OBJECT

public:
    explicit Button(QWidget* parent = nullptr);
    // NSButton(title:target:action:)
    static Button* buttonWithTitle(const QString& title, Responder* target, const Selector& action, QWidget* parent = nullptr);
    static Button* buttonWithImage(const QIcon& image, Responder* target, const Selector& action, QWidget* parent = nullptr);
    static Button* checkboxWithTitle(const QString& title, Responder* target, const Selector& action, QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title);
    QIcon image() const { return icon(); }
    void setImage(const QIcon& image);
    CellImagePosition imagePosition() const { return m_imagePosition; }
    void setImagePosition(CellImagePosition position);
    // The image's size (16×16 unless set).
    QSize imageSize() const { return iconSize(); }
    void setImageSize(const QSize& size);

    ButtonType buttonType() const { return m_type; }
    void setButtonType(ButtonType type);
    ControlStateValue state() const;
    void setState(ControlStateValue state);

    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered);
    BezelStyle bezelStyle() const { return m_bezelStyle; }
    void setBezelStyle(BezelStyle style) { m_bezelStyle = style; }
    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size);

    // Tints the title and the image (none: the palette's text colour).
    std::optional<QColor> contentTintColor() const { return m_tint; }
    void setContentTintColor(std::optional<QColor> color);

    // NSView.toolTip (QWidget::toolTip under the platform's name).
    QString toolTipText() const { return toolTip(); }

    // A key equivalent ("\r" for a default button, "\x1b" for Cancel, a
    // character with modifier flags for others); clicks the button.
    QString keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(const QString& key, std::uint64_t modifierMask = EventModifierFlags::command);

    // Target and action (a weak target; none: the responder chain).
    Selector action() const override { return m_targetAction.action(); }
    void setAction(const Selector& action) { m_targetAction.setAction(action); }
    Responder* target() const { return m_targetAction.target(); }
    void setTarget(Responder* target) { m_targetAction.setTarget(target); }
    std::int64_t tag() const override { return m_tag; }
    void setTag(std::int64_t tag) { m_tag = tag; }
    // Sends the action as a click does (the state of a toggle changes
    // first); answers whether someone handled it.
    bool performClick();

    // Drags of these types onto the button go to `destination` (weak).
    void registerForDraggedTypes(const QStringList& types, DraggingDestination* destination);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // After the action was sent.
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize contentSize() const;
    void sendFromClick();

    TargetAction m_targetAction;
    std::int64_t m_tag = 0;
    CellImagePosition m_imagePosition = CellImagePosition::imageLeading;
    ButtonType m_type = ButtonType::momentaryPushIn;
    bool m_bordered = true;
    BezelStyle m_bezelStyle = BezelStyle::rounded;
    ControlSize m_controlSize = ControlSize::regular;
    QString m_keyEquivalent;
    QPointer<QShortcut> m_shortcut;
    std::optional<QColor> m_tint;
};
