#pragma once

// Progress indicators (NSProgressIndicator): a spinning wheel or a bar,
// determinate (a value between minimum and maximum) or indeterminate.
// `startAnimation` / `stopAnimation` turn the spinning on and off; a
// stopped spinner is hidden unless `displayedWhenStopped` is true.
//
// The animation is a repaint timer of the widget; nothing waits on it.
//
// Main thread only.

#include <QTimer>
#include <QWidget>

enum class ProgressIndicatorStyle { bar = 0, spinning = 1 };

class ProgressIndicator : public QWidget {
    Q_OBJECT

public:
    explicit ProgressIndicator(QWidget* parent = nullptr);

    ProgressIndicatorStyle indicatorStyle() const { return m_style; }
    void setIndicatorStyle(ProgressIndicatorStyle style);
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);
    double minValue() const { return m_min; }
    void setMinValue(double value);
    double maxValue() const { return m_max; }
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    void incrementBy(double delta) { setDoubleValue(m_value + delta); }

    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);

    void startAnimation(QObject* sender = nullptr);
    void stopAnimation(QObject* sender = nullptr);
    bool isAnimating() const { return m_animating; }

    // The wheel's current step (0…11), for tests and screenshots.
    int animationStep() const { return m_step; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateVisibility();

    ProgressIndicatorStyle m_style = ProgressIndicatorStyle::bar;
    bool m_indeterminate = true;
    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    bool m_displayedWhenStopped = true;
    bool m_animating = false;
    int m_step = 0;
    QTimer m_timer;
};
