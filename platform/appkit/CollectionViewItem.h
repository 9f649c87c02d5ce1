#pragma once

// An item of a collection view (NSCollectionViewItem): a view controller
// for one element of a grid, with a represented object, a selection and a
// highlight state, and optional image and text outlets. Subclasses build
// their view in loadView (a plain widget by default) and show the
// represented object.
//
// Main thread only.

#include "appkit/ViewController.h"

#include <QLabel>
#include <QPointer>

enum class CollectionViewItemHighlightState { none = 0, forSelection = 1, forDeselection = 2, asDropTarget = 3 };

class CollectionViewItem : public ViewController {
    Q_OBJECT

public:
    explicit CollectionViewItem(const QString& nibName = {});
    ~CollectionViewItem() override;

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    CollectionViewItemHighlightState highlightState() const { return m_highlightState; }
    virtual void setHighlightState(CollectionViewItemHighlightState state);

    // Outlets (weak).
    QLabel* imageView() const { return m_imageView.data(); }
    void setImageView(QLabel* view) { m_imageView = view; }
    QLabel* textField() const { return m_textField.data(); }
    void setTextField(QLabel* field) { m_textField = field; }

    // The grid showing the item, if any (weak).
    QWidget* collectionView() const { return m_collectionView.data(); }
    void setCollectionView(QWidget* view) { m_collectionView = view; }

signals:
    void selectedChanged(bool selected);

private:
    bool m_selected = false;
    CollectionViewItemHighlightState m_highlightState = CollectionViewItemHighlightState::none;
    QPointer<QLabel> m_imageView;
    QPointer<QLabel> m_textField;
    QPointer<QWidget> m_collectionView;
};
