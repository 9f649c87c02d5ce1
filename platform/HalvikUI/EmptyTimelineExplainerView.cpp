#include "HalvikUI/EmptyTimelineExplainerView.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/Appearance.h"
#include "appkit/Application.h"
#include "appkit/Button.h"
#include "appkit/Menu.h"
#include "appkit/SystemColors.h"
#include "foundation/Localization.h"

using Localization::localizedString;

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
const Selector showTodayAction("showTodayFromTimelineExplainer:");
const Selector dontShowAgainAction("hideTimelineExplainer:");
const Selector selectTodayAction("selectToday:");
}  // namespace

EmptyTimelineExplainerView::EmptyTimelineExplainerView(QWidget* parent) : QWidget(parent)
{
    registerAction(showTodayAction, [this](QObject*) { showToday(); });
    registerAction(dontShowAgainAction, [this](QObject*) { dontShowAgain(); });
    m_todayItem = MenuItem::make(localizedString("Today", "Timeline explainer: Title of the hidden menu item that selects today."),
                                 selectTodayAction);

    m_message = new QLabel(localizedString(
        "The timeline shows one day at a time. Select a single day to see it.",
        "Timeline explainer: Message shown in place of the timeline while more than one day is selected."));
    convertToLabelStyle(m_message);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFont(Appearance::fonts::noDataSubtitle());
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, Appearance::colors::mainViewNoData());
    m_message->setPalette(palette);

    m_showToday = Button::buttonWithTitle(
        localizedString("Show Today", "Timeline explainer: Button that selects today, so that the timeline shows."), this,
        showTodayAction);
    m_dontShowAgain = Button::buttonWithTitle(
        localizedString("Don't Show Again", "Timeline explainer: Button that hides this explanation for good."), this,
        dontShowAgainAction);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_showToday);
    buttons->addWidget(m_dontShowAgain);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addWidget(m_message);
    column->addLayout(buttons);
}

EmptyTimelineExplainerView::~EmptyTimelineExplainerView() = default;

void EmptyTimelineExplainerView::setDelegate(EmptyTimelineExplainerViewDelegate* delegate)
{
    m_delegate = delegate ? delegate->weakDelegate() : WeakRef<EmptyTimelineExplainerViewDelegate>();
}

void EmptyTimelineExplainerView::showToday()
{
    NSApplication::shared().sendActionFromWidget(selectTodayAction, this, m_todayItem.get());
}

void EmptyTimelineExplainerView::dontShowAgain()
{
    MainAppPreferences::sharedInstance().setShouldHideHintAboutMissingTimeline(true);
    if (auto* delegate = m_delegate.get()) delegate->updateTimelineVisibility();
}
