#include "preferences/CalendarPreferencesViewController.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/AppleCalendarEventSource.h"
#include "appkit/Button.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Workspace.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "preferences/PreferencePaneBase.h"
#include "shell/MakersSite.h"

#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

using PreferencesPaneIdentifiers::identifierWithSuffix;

namespace {

const QString excludeCanceledKeyPath = QStringLiteral("calendarIntegrationExcludeCanceledEvents");
const QString enabledWithDefaultKeyPath = QStringLiteral("calendarIntegrationEnabledWithDefaultValue");

constexpr double paneWidth = 700;
constexpr double noAccessTextWidth = 540;
constexpr double listMaximumHeight = 400;
constexpr int listSpacing = 6;

// Markdown's punctuation kept literal (a folder path with "_" in it stays a path).
QString escapedForMarkdown(const QString& text)
{
    static const QString special = QStringLiteral("\\`*_{}[]()#+-.!<>|~");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The bullet before a calendar's title, in the calendar's colour.
QIcon bulletIcon(const QColor& color)
{
    const int side = 12;
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1.5, 1.5, side - 3, side - 3));
    painter.end();
    return QIcon(pixmap);
}

QCheckBox* makeSwitch(const QString& title)
{
    auto* box = new QCheckBox(title);
    box->setFont(Appearance::fonts::preferencesText());
    return box;
}

std::shared_ptr<CustomViewElement> customView(QWidget* view)
{
    // Every view of the pane sits in the centre gravity area.
    return std::make_shared<CustomViewElement>(view, StackedElementSharedProperties{}, 2, false, false);
}

}  // namespace

CalendarPreferencesViewController::CalendarPreferencesViewController()
    : StackedElementsViewController({}, false)
    , m_eventSource(AppleCalendarEventSource::sharedInstance())
    , m_helpButton(new QPushButton)
{
    setTitle(preferencePaneTitle());
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setAccessibleName(L("Help", "Preferences: Calendar: Accessible name of the help button."));
    m_helpButton->setToolTip(m_helpButton->accessibleName());
    m_helpButton->setFixedSize(24, 24);
    connect(m_helpButton.data(), &QPushButton::clicked, this, [this] { helpButtonClicked(); });

    m_eventSource.refreshSourcesIfNecessary();

    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    QPointer<CalendarPreferencesViewController> weak(this);
    rx::merge(m_eventSource.changedSignal(),
              preferences.defaultsChangedSignal(MainAppPreferences::calendarIntegrationEnabledKey()))
        .observeOn(rx::MainScheduler::instance())
        .subscribe([weak](rx::Unit) {
            // Only a pane on screen follows; the next appearance rebuilds the others.
            if (!weak) return;
            QWidget* view = weak->viewIfLoaded();
            if (!view || !view->isVisible()) return;
            weak->rebuildElements();
        })
        .disposed(m_disposeBag);

    // The canceled-events box follows its two keys, whoever writes them.
    auto announceOnChange = [this, weak](const QString& key, const QString& keyPath) {
        UserDefaults::ObservationToken token = MainAppPreferences::sharedInstance().defaultsChangedSignal(key, [weak, keyPath] {
            DispatchQueue::main().async([weak, keyPath] {
                if (weak) weak->m_bindings.announceChange(keyPath);
            });
        });
        m_bindings.keepObservation(std::shared_ptr<void>(std::move(token)));
    };
    announceOnChange(MainAppPreferences::calendarIntegrationExcludeCanceledEventsKey(), excludeCanceledKeyPath);
    announceOnChange(MainAppPreferences::calendarIntegrationEnabledKey(), enabledWithDefaultKeyPath);
}

CalendarPreferencesViewController::~CalendarPreferencesViewController()
{
    // No event reaches a pane that is going.
    m_disposeBag = rx::DisposeBag();
    m_bindings.dropObservations();
    LayoutConstraint::deactivate(m_extraConstraints);
    LayoutConstraint::deactivate(m_helpButtonConstraints);
    if (m_helpButton && !m_helpButton->parent()) delete m_helpButton.data();
    for (const auto& view : m_madeViews)
        if (view && !view->parent()) delete view.data();
}

QString CalendarPreferencesViewController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("calendar"));
}

QString CalendarPreferencesViewController::preferencePaneTitle() const
{
    return L("Calendar", "Preferences: Calendar: Title of the preferences pane.");
}

QIcon CalendarPreferencesViewController::toolbarItemImage() const
{
    return SystemSymbols::image(QStringLiteral("calendar"), preferencePaneTitle());
}

QUrl CalendarPreferencesViewController::helpURL()
{
    return MakersSite::url(QStringLiteral("/appHelp/calendarIntegration"));
}

QString CalendarPreferencesViewController::revealFolderLink()
{
    return QStringLiteral("halvik-internal:reveal-calendars-folder");
}

void CalendarPreferencesViewController::addStackViewConstraints()
{
    StackView* stack = stackView();
    if (!stack || !stack->parentWidget()) return;
    const EdgeInsets insets = stackInsets();
    pinEdges(stack, stack->parentWidget(), EdgeMask::all, {insets.top, insets.left, insets.bottom, 20});
}

void CalendarPreferencesViewController::loadView()
{
    StackedElementsViewController::loadView();
    QWidget* view = this->view();
    view->resize(int(paneWidth), 100);
    widthAnchor(view).constraintEqualToConstant(paneWidth)->setActive(true);
    // The window takes the pane's size from its first content.
    rebuildElements();
}

void CalendarPreferencesViewController::viewWillAppear()
{
    StackedElementsViewController::viewWillAppear();
    rebuildElements();
}

QWidget* CalendarPreferencesViewController::adopt(QWidget* view)
{
    m_madeViews.emplace_back(view);
    return view;
}

void CalendarPreferencesViewController::placeHelpButton()
{
    QWidget* view = this->view();
    LayoutConstraint::deactivate(m_helpButtonConstraints);
    m_helpButtonConstraints.clear();
    m_helpButton->setParent(nullptr);
    m_helpButton->setParent(view);
    setTranslatesAutoresizingMaskIntoConstraints(m_helpButton, false);
    m_helpButtonConstraints = {bottomAnchor(m_helpButton).constraintEqualTo(bottomAnchor(view), -20),
                               rightAnchor(m_helpButton).constraintEqualTo(rightAnchor(view), -20)};
    LayoutConstraint::activate(m_helpButtonConstraints);
    m_helpButton->show();
    m_helpButton->raise();
}

void CalendarPreferencesViewController::retireMadeViews()
{
    // The previous content's views leave once the current event is over
    // (a box whose click rebuilt the pane is still in its signal).
    QWidget* view = viewIfLoaded();
    for (const auto& made : m_madeViews) {
        if (!made) continue;
        made->hide();
        if (!made->parent() && view) made->setParent(view);
        // Out of the layout's reach until it goes.
        setTranslatesAutoresizingMaskIntoConstraints(made, true);
        made->deleteLater();
    }
    m_madeViews.clear();
}

void CalendarPreferencesViewController::rebuildElements()
{
    loadViewIfNeeded();
    ++m_rebuildCount;
    placeHelpButton();

    const int status = m_eventSource.authorizationStatus(CalendarEntityType::event);
    std::vector<QPointer<QWidget>> previous = std::move(m_madeViews);
    m_madeViews.clear();
    m_activationButton.clear();
    m_canceledEventsCheckbox.clear();
    m_integrationEnabledCheckbox.clear();
    m_calendarList.clear();
    Content content = status == CalendarAuthorizationStatus::fullAccess ? makeGrantedContent() : makeNoAccessContent();

    LayoutConstraint::deactivate(m_extraConstraints);
    m_extraConstraints.clear();
    setContentCompressionResistancePriority(stackView(), LayoutOrientation::vertical, LayoutPriorities::required);
    setElements(std::move(content.elements));
    // Views of the previous content, now handed back by the stack.
    std::swap(previous, m_madeViews);
    retireMadeViews();
    m_madeViews = std::move(previous);

    m_extraConstraints = std::move(content.constraints);
    LayoutConstraint::activate(m_extraConstraints);
    layoutSubtreeIfNeeded(view());

    // The window follows the content's height.
    const QSize fitting = fittingSize(view());
    const QSize size(int(paneWidth), std::max(fitting.height(), 100));
    const int grow = size.height() - preferredContentSize().height();
    const bool hadSize = preferredContentSize().isValid() && !preferredContentSize().isEmpty();
    setPreferredContentSize(size);
    QWidget* window = view()->window();
    if (hadSize && grow != 0 && window && window != view() && view()->isVisible())
        window->resize(window->width(), window->height() + grow);
}

CalendarPreferencesViewController::Content CalendarPreferencesViewController::makeNoAccessContent()
{
    Content content;
    const QString text =
        L("Halvik can show your calendar events in the timeline.", "Preferences: Calendar: First line of the text shown without calendar access.") +
        QLatin1Char('\n') +
        L("To use this feature, please click the button below and authorize calendar access for Halvik.",
          "Preferences: Calendar: Second line of the text shown without calendar access.");
    StackedElementSharedProperties shared;
    shared.width = noAccessTextWidth;
    // Two lines: a line feed in Markdown is a hard break only with a
    // backslash before it.
    QString markdown = escapedForMarkdown(text);
    markdown.replace(QStringLiteral("\n"), QStringLiteral("\\\n"));
    auto textElement = TextElement::system(markdown, QFont::Normal, Appearance::colors::label(), Qt::AlignLeft,
                                           StackViewGravity::top, shared);

    auto* button = new Button;
    button->setBezelStyle(BezelStyle::push);
    button->setTitle(L("Activate Calendar Integration", "Preferences: Calendar: Button that asks for calendar access."));
    button->setKeyEquivalent(QStringLiteral("\r"));
    connect(button, &Button::actionSent, this, [this] { authorizeAccessButtonClicked(); });
    m_activationButton = button;

    content.elements = {textElement, SpacerElement::outerViewSpacing(), customView(adopt(button))};
    return content;
}

CalendarPreferencesViewController::Content CalendarPreferencesViewController::makeGrantedContent()
{
    Content content;
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();

    QCheckBox* canceled = makeSwitch(L("Hide canceled events", "Preferences: Calendar: Check box that hides canceled events."));
    m_bindings.bindChecked(
        canceled, excludeCanceledKeyPath, [] { return MainAppPreferences::sharedInstance().calendarIntegrationExcludeCanceledEvents(); },
        [](bool on) { MainAppPreferences::sharedInstance().setCalendarIntegrationExcludeCanceledEvents(on); });
    m_bindings.bindEnabled(canceled, enabledWithDefaultKeyPath,
                           [] { return MainAppPreferences::sharedInstance().calendarIntegrationEnabledWithDefaultValue(); });
    m_canceledEventsCheckbox = canceled;

    const bool enabled = preferences.calendarIntegrationEnabled().value_or(false);
    QCheckBox* enabling = makeSwitch(L("Show events from the following calendars in the timeline:",
                                       "Preferences: Calendar: Check box that shows calendar events in the timeline."));
    enabling->setEnabled(true);
    enabling->setChecked(enabled);
    setContentHuggingPriority(enabling, LayoutOrientation::horizontal, LayoutPriorities::defaultHigh);
    connect(enabling, &QCheckBox::clicked, this, [this, enabling] { integrationEnabledCheckboxClicked(enabling); });
    m_integrationEnabledCheckbox = enabling;

    QScrollArea* list = makeCalendarList();
    m_calendarList = list;
    // As tall as its calendars, up to 400 points, then it scrolls.
    auto natural = heightAnchor(list).constraintEqualToConstant(list->widget()->sizeHint().height());
    natural->setPriority(600);

    const QString folder = QDir::toNativeSeparators(m_eventSource.calendarsFolder());
    const QString info =
        L("Halvik shows the events of the calendar files in your calendars folder (%1), one calendar per file. "
          "To add a calendar, export it from your calendar service or app as an .ics file and put the file into "
          "the %2.",
          "Preferences: Calendar: Info text under the calendar list; %1 is the folder's path, %2 the link that shows the folder.")
            .arg(escapedForMarkdown(folder),
                 QStringLiteral("[%1](%2)").arg(escapedForMarkdown(L("calendars folder", "Preferences: Calendar: Link text that shows the calendars folder.")),
                                                revealFolderLink()));
    StackedElementSharedProperties infoWidth;
    infoWidth.width = noAccessTextWidth;
    auto infoLabel = TextElement::infoLabel(info, QFont::Normal, Appearance::colors::brightLabel(), StackViewGravity::bottom, infoWidth);
    QPointer<CalendarPreferencesViewController> weak(this);
    infoLabel->setLinkHandler([weak](const QString& link) {
        if (link != revealFolderLink()) return false;
        if (weak) weak->openSystemPreferences(WorkspacePreferencePane::calendarAccess);
        return true;
    });

    content.elements = {customView(adopt(canceled)),
                        SpacerElement::viewSpacing(),
                        customView(adopt(enabling)),
                        SpacerElement::viewSpacing(),
                        customView(adopt(list)),
                        SpacerElement::viewSpacing(),
                        infoLabel};
    // Placed once the list is in the pane.
    content.constraints = {natural, heightAnchor(list).constraintLessThanOrEqualToConstant(listMaximumHeight),
                           rightAnchor(list).constraintEqualTo(leftAnchor(m_helpButton), -8),
                           leftAnchor(list).constraintEqualTo(leftAnchor(enabling), 20)};
    return content;
}

QScrollArea* CalendarPreferencesViewController::makeCalendarList()
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    setTranslatesAutoresizingMaskIntoConstraints(scroll, false);

    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(document);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(listSpacing);

    m_allCheckboxes.clear();
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    const QStringList hiddenList = preferences.hiddenCalendarIdentifiers();
    const QStringList includedList = preferences.includedCalendarIdentifiers();
    const QSet<QString> hidden(hiddenList.begin(), hiddenList.end());
    const QSet<QString> included(includedList.begin(), includedList.end());
    const auto mode = preferences.calendarSelectionMode();
    const bool enabled = preferences.calendarIntegrationEnabled().value_or(false);

    for (const CalendarInfo& calendar : m_eventSource.getAvailableCalendars()) {
        auto* box = new QCheckBox(calendar.title);
        box->setFont(Appearance::fonts::preferencesText());
        box->setIcon(bulletIcon(calendar.color.value_or(Appearance::colors::unassignedProject())));
        box->setIconSize(QSize(12, 12));
        box->setEnabled(enabled);
        const bool on = mode == MainAppPreferences::CalendarSelectionMode::onlyIncluded
                            ? included.contains(calendar.calendarIdentifier)
                            : !hidden.contains(calendar.calendarIdentifier);
        box->setChecked(on);
        connect(box, &QCheckBox::clicked, this, [this] { calendarCheckboxClicked(); });
        column->addWidget(box);
        m_allCheckboxes.emplace_back(box, calendar.calendarIdentifier);
    }
    column->addStretch(0);
    scroll->setWidget(document);

    setContentCompressionResistancePriority(scroll, LayoutOrientation::vertical, 1);
    setContentHuggingPriority(scroll, LayoutOrientation::vertical, 1);
    setContentCompressionResistancePriority(scroll, LayoutOrientation::horizontal, 1);
    setContentHuggingPriority(scroll, LayoutOrientation::horizontal, 1);
    // Its top shows first.
    scroll->verticalScrollBar()->setValue(0);
    return scroll;
}

void CalendarPreferencesViewController::authorizeAccessButtonClicked()
{
    switch (m_eventSource.authorizationStatus(CalendarEntityType::event)) {
    case CalendarAuthorizationStatus::notDetermined:
        m_eventSource.requestFullAccess(CalendarEntityType::event, [](bool granted, std::optional<QString>) {
            DispatchQueue::main().async([granted] { MainAppPreferences::sharedInstance().setCalendarIntegrationEnabled(granted); });
        });
        break;
    case CalendarAuthorizationStatus::fullAccess:
        break;
    default:
        openSystemPreferences(WorkspacePreferencePane::calendarAccess);
        break;
    }
}

void CalendarPreferencesViewController::integrationEnabledCheckboxClicked(QObject* sender)
{
    auto* box = qobject_cast<QAbstractButton*>(sender);
    MainAppPreferences::sharedInstance().setCalendarIntegrationEnabled(box && box->isChecked());
}

void CalendarPreferencesViewController::calendarCheckboxClicked()
{
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    const bool onlyIncluded = preferences.calendarSelectionMode() == MainAppPreferences::CalendarSelectionMode::onlyIncluded;
    QStringList identifiers;
    for (const auto& [box, identifier] : m_allCheckboxes) {
        if (!box) continue;
        if (box->isChecked() == onlyIncluded) identifiers << identifier;
    }
    if (onlyIncluded) preferences.setIncludedCalendarIdentifiers(identifiers);
    else preferences.setHiddenCalendarIdentifiers(identifiers);
}

void CalendarPreferencesViewController::helpButtonClicked()
{
    Workspace::sharedWorkspace().openURL(helpURL());
}

void CalendarPreferencesViewController::openSystemPreferences(WorkspacePreferencePane pane)
{
    if (pane == WorkspacePreferencePane::calendarAccess) m_eventSource.revealCalendarsFolder();
}
