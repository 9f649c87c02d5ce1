#pragma once

// The main area of the main window: the current layout's title and
// accessory, then its content. Holds the project list shown in the sidebar.
//
// Main thread only.

#include "appkit/ViewController.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <memory>

class DetailLayout;
class GroupingListViewController;
class QLabel;
class QStackedLayout;

class MainWindowContentViewController : public ViewController {
    Q_OBJECT

public:
    MainWindowContentViewController();
    ~MainWindowContentViewController() override;

    // The sidebar's project list (content type projects); set once the
    // controller exists.
    std::shared_ptr<GroupingListViewController> projectListController;

    // The layout shown: an index into the full list of layouts (Details 0,
    // Overview 1, Reports 2, Teams 3); the Details layout shows its
    // accessory (the mode segment).
    int layoutIndex() const { return m_layoutIndex; }
    void showLayout(int index, const QString& title, DetailLayout* detailLayout);

    void loadView() override;

private:
    int m_layoutIndex = -1;
    QPointer<QLabel> m_titleLabel;
    QPointer<QWidget> m_accessoryHost;
    QPointer<QWidget> m_accessory;
    QPointer<QLabel> m_placeholder;
};
