#pragma once

// The content controller of a dashboard card: the views it offers for the
// card's title row. Both may be none (the card then shows its title label
// and nothing at the trailing end). The card asks for it at run time.

class QWidget;

class DashboardElement {
public:
    virtual ~DashboardElement() = default;
    // Placed in the card's title row instead of a title label.
    virtual QWidget* titleView() const = 0;
    // Placed at the trailing end of the title row.
    virtual QWidget* accessoryView() const = 0;
};
