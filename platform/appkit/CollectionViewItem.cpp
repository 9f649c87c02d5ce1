#include "appkit/CollectionViewItem.h"

CollectionViewItem::CollectionViewItem(const QString& nibName) : ViewController(nibName) {}

CollectionViewItem::~CollectionViewItem() = default;

void CollectionViewItem::setSelected(bool selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    emit selectedChanged(selected);
}

void CollectionViewItem::setHighlightState(CollectionViewItemHighlightState state) { m_highlightState = state; }
