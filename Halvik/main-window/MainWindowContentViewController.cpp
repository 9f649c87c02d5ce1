#include "main-window/MainWindowContentViewController.h"

#include "HalvikUI/GroupingListViewModel.h"
#include "main-window/DetailLayout.h"
#include "main-window/GroupingListViewController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MainWindowContentViewController::MainWindowContentViewController()
    : projectListController(std::make_shared<GroupingListViewController>(
          std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects)))
{
}

MainWindowContentViewController::~MainWindowContentViewController()
{
    // The accessory belongs to its layout.
    if (m_accessory) m_accessory->setParent(nullptr);
}

void MainWindowContentViewController::loadView()
{
    auto* view = new QWidget;
    view->setMinimumSize(400, 300);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* title = new QLabel;
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch(1);
    auto* accessoryHost = new QWidget;
    auto* accessoryLayout = new QHBoxLayout(accessoryHost);
    accessoryLayout->setContentsMargins(0, 0, 0, 0);
    header->addWidget(accessoryHost);
    layout->addLayout(header);

    // The layout's content area, framed as its cards will be.
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    auto* panelLayout = new QVBoxLayout(panel);
    auto* placeholder = new QLabel;
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setForegroundRole(QPalette::PlaceholderText);
    panelLayout->addWidget(placeholder);
    layout->addWidget(panel, 1);

    m_titleLabel = title;
    m_accessoryHost = accessoryHost;
    m_placeholder = placeholder;
    setView(view);
}

void MainWindowContentViewController::showLayout(int index, const QString& title, DetailLayout* detailLayout)
{
    loadViewIfNeeded();
    m_layoutIndex = index;
    m_titleLabel->setText(title);
    m_placeholder->setText(title);
    QWidget* accessory = detailLayout ? detailLayout->accessoryView() : nullptr;
    if (m_accessory && m_accessory != accessory) {
        m_accessory->hide();
        m_accessory->setParent(nullptr);
    }
    m_accessory = accessory;
    if (accessory) {
        m_accessoryHost->layout()->addWidget(accessory);
        accessory->show();
    }
}
