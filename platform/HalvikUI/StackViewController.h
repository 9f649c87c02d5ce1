#pragma once

// A view controller whose view is a vertical stack view, with a title label
// and rows of "title: images value" made on demand. The rows' titles can be
// lined up to one width. Its spacing, insets and length can be set (the
// Reports layout's settings stack uses them).
//
// Main thread only.

#include "appkit/StackView.h"
#include "appkit/ViewController.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

// One row: a title label, then zero or more images, then the value.
class StackViewRow : public QWidget {
public:
    explicit StackViewRow(QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* valueLabel() const { return m_value; }
    // The image views of the last value set, in order.
    const QList<QLabel*>& imageViews() const { return m_images; }
    QString key() const { return m_key; }
    void setKey(const QString& key) { m_key = key; }

    // Shows `value` after `images` (each drawn at its own size in points).
    void setValue(const QString& value, const std::vector<QImage>& images = {});

private:
    QLabel* m_title;
    QLabel* m_value;
    QList<QLabel*> m_images;
    QString m_key;
};

class StackViewController : public ViewController {
    Q_OBJECT

public:
    StackViewController();
    ~StackViewController() override;

    StackView* stackView();
    QLabel* titleLabel() const { return m_titleLabel; }

    // The stack's spacing and insets (also before the view loaded: they
    // apply when it does).
    void setSpacing(double spacing);
    void setEdgeInsets(const EdgeInsets& insets);
    // The length the view asks for along the stack (its height); 0 or
    // less: as much as its rows need.
    double length() const { return m_length; }
    void setLength(double length);
    // Adds a view at the bottom of the stack (the controller's rows and the
    // settings views alike).
    void addArrangedSubview(QWidget* view);

    // A new row (not yet in the stack) with its title label showing `title`.
    StackViewRow* row(const QString& title, const QString& key = {});
    // Gives every row of the stack the widest row title's width.
    void alignRowTitleLabels();

    void loadView() override;

private:
    void applyLength();
    QPointer<QLabel> m_titleLabel;
    std::optional<double> m_spacing;
    std::optional<EdgeInsets> m_insets;
    double m_length = 0;
};
