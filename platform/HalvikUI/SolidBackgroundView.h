#pragma once

// Plain painted views of the main window: a view filled with one colour
// (also the separator lines between areas and under card titles), and the
// background of the window's content.
//
// Main thread only.

#include "appkit/StackView.h"  // UserInterfaceLayoutOrientation

#include <QColor>
#include <QWidget>

// A view filled with a colour. As a line it has a thickness across its
// orientation (a horizontal line is `thickness` high and as wide as it is
// laid out; a vertical one the other way round); without a thickness (0) it
// fills whatever area it gets.
class SolidBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit SolidBackgroundView(const QColor& backgroundColor, QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_color; }
    void setBackgroundColor(const QColor& color);

    UserInterfaceLayoutOrientation orientation() const { return m_orientation; }
    void setOrientation(UserInterfaceLayoutOrientation orientation);

    // The settings every separator line gets, in this order (each may be
    // overridden by a subclass).
    // 1. The line's thickness in points (0: no thickness, fill the area).
    virtual void setThickness(double thickness);
    // 2, 3. How far the line stops short of its start and its end, in points.
    virtual void setLeadingInset(double inset);
    virtual void setTrailingInset(double inset);
    // 4. The least opacity the colour is drawn with (a faint colour stays
    // visible); 0 draws the colour as it is.
    virtual void setMinimumOpacity(double opacity);
    // 5. The radius of the line's corners.
    virtual void setCornerRadius(double radius);

    double thickness() const { return m_thickness; }
    double leadingInset() const { return m_leadingInset; }
    double trailingInset() const { return m_trailingInset; }
    double minimumOpacity() const { return m_minimumOpacity; }
    double cornerRadius() const { return m_cornerRadius; }

    // The five settings of a separator line: 1.0, 0, 0, 0.1 and 0.
    void configureAsSeparator();

    // The colour as drawn (the minimum opacity applied).
    QColor drawnColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyThickness();

    QColor m_color;
    UserInterfaceLayoutOrientation m_orientation = UserInterfaceLayoutOrientation::horizontal;
    double m_thickness = 0;
    double m_leadingInset = 0;
    double m_trailingInset = 0;
    double m_minimumOpacity = 0;
    double m_cornerRadius = 0;
};

// The background of the main window's content (and of cards drawn like it):
// the window's background colour, with rounded corners when a radius is set.
// `activeOnMacOS26` asks for the translucent look of newer systems; this
// desktop has none, so the view is opaque either way.
class MainWindowBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit MainWindowBackgroundView(bool activeOnMacOS26 = false, QWidget* parent = nullptr);

    bool activeOnMacOS26() const { return m_activeOnMacOS26; }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // The colour the view is filled with.
    static QColor fillColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_activeOnMacOS26 = false;
    double m_cornerRadius = 0;
};
