#pragma once

// A view controller whose view is a vertical stack view, with a title label
// and rows of "title: images value" made on demand. The rows' titles can be
// lined up to one width.
//
// Main thread only.

#include "appkit/StackView.h"
#include "appkit/ViewController.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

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

    // A new row (not yet in the stack) with its title label showing `title`.
    StackViewRow* row(const QString& title, const QString& key = {});
    // Gives every row of the stack the widest row title's width.
    void alignRowTitleLabels();

    void loadView() override;

private:
    QPointer<QLabel> m_titleLabel;
};
