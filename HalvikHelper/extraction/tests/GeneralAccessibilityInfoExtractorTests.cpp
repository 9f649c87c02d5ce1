#include "InfoExtractorTestSupport.h"

#include "extraction/GeneralAccessibilityInfoExtractor.h"

namespace {

constexpr pid_t appPid = 331;

struct WindowShape {
    QString title;
    AXValue modal;  // invalid: no AXModal
    std::optional<QString> document;
};

AXValue modal() { return AXValue::fromBoolean(true); }
AXValue notModal() { return AXValue::fromBoolean(false); }

}  // namespace

class GeneralExtractorTest : public InfoExtractorTest {
protected:
    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        emptyDesktop();
    }

    // A fresh application with the windows (in its AXWindows order).
    QList<AXUIElement> makeApplication(const QString& bundleIdentifier, const QList<WindowShape>& shapes)
    {
        builder.reset();
        SimulatedApplication application;
        application.pid = appPid;
        application.bundleIdentifier = bundleIdentifier;
        application.name = QStringLiteral("Writer");
        desktop->addApplication(application);
        builder = std::make_unique<SimulatedTreeBuilder>(*desktop, appPid);
        QList<AXUIElement> windows;
        for (const WindowShape& shape : shapes) {
            const AXUIElement w = builder->window(QString(), shape.title);
            if (shape.modal.isValid()) builder->attribute(w, NSAccessibilityModalAttribute, shape.modal);
            if (shape.document) builder->attribute(w, NSAccessibilityDocumentAttribute, AXValue::fromString(*shape.document));
            windows.append(w);
        }
        return windows;
    }

    std::shared_ptr<HVActivity> activityWith(const QList<AXUIElement>& windows, const std::optional<QString>& title)
    {
        auto activity = activityFor(appPid);
        activity->setAccessibilityWindows(windows);
        activity->details()->setWindowTitle(title);
        return activity;
    }
};

TEST_F(GeneralExtractorTest, DocumentAndTitleFallbacks)
{
    const WindowShape report{QStringLiteral("Report"), notModal(), QStringLiteral("/r.txt")};
    const WindowShape alert{QStringLiteral("Alert"), modal(), std::nullopt};
    const struct {
        const char* what;
        QList<WindowShape> windows;
        QList<int> sampled;  // indices of the sampled windows
        std::optional<QString> path;
        std::optional<QStringList> pathComponents;
        bool settingsOn;
        std::optional<QString> expectedTitle;
        std::optional<QString> expectedPath;
    } cases[] = {
        {"alert over one document", {report, alert}, {1}, {}, {}, true, QStringLiteral("Report"), QStringLiteral("/r.txt")},
        {"alert over two documents", {{"A", notModal(), "/a"}, {"B", AXValue(), "/b"}, alert}, {2}, {}, {}, true,
         QStringLiteral("Alert"), std::nullopt},
        {"alert over two windows, one document", {{"A", notModal(), "/a"}, {"B", notModal(), {}}, alert}, {2}, {}, {},
         true, QStringLiteral("Alert"), QStringLiteral("/a")},
        // Not every sampled window is modal: only the only-document rule.
        {"main plain, focused modal", {report, alert}, {0, 1}, {}, {}, true, QStringLiteral("Alert"),
         QStringLiteral("/r.txt")},
        {"only one of three has a document", {{"A", {}, {}}, {"B", {}, "/b"}, {"C", {}, {}}}, {0}, {}, {}, true,
         QStringLiteral("Alert"), QStringLiteral("/b")},
        {"modal that is not a Boolean", {report, {"Alert", AXValue::fromNumber(1), {}}}, {1}, {}, {}, true,
         QStringLiteral("Alert"), QStringLiteral("/r.txt")},
        // A path found before, or path components (even none), skip it all.
        {"path already found", {report, alert}, {1}, QStringLiteral("/known"), {}, true, QStringLiteral("Alert"),
         QStringLiteral("/known")},
        {"empty path components", {report, alert}, {1}, {}, QStringList(), true, QStringLiteral("Alert"), std::nullopt},
        {"settings off", {report, alert}, {1}, {}, {}, false, QStringLiteral("Alert"), std::nullopt},
        // An empty title is not taken; an empty document stays no document.
        {"empty title and document", {{"", notModal(), ""}, alert}, {1}, {}, {}, true, QStringLiteral("Alert"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearPreferences();
        resetProcessState();
        if (!c.settingsOn) {
            setHelperPreference(InfoExtractorSettings::preferTitleOfOnlyNonModalWindowKey(), false);
            setHelperPreference(InfoExtractorSettings::fallBackToDocumentPathOfOnlyNonModalWindowKey(), false);
            setHelperPreference(InfoExtractorSettings::fallBackToOnlyDocumentPathAmongAllWindowsKey(), false);
        }
        const QList<AXUIElement> windows = makeApplication(QStringLiteral("com.example.Writer"), c.windows);
        QList<AXUIElement> sampled;
        for (int index : c.sampled) sampled.append(windows.at(index));
        const auto activity = activityWith(sampled, QStringLiteral("Alert"));
        activity->details()->setDocumentPath(c.path);
        activity->details()->setPathComponents(c.pathComponents);

        GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(*activity);
        EXPECT_EQ(activity->details()->windowTitle(), c.expectedTitle) << describe(activity->details()->windowTitle());
        EXPECT_EQ(activity->details()->documentPath(), c.expectedPath) << describe(activity->details()->documentPath());
        EXPECT_EQ(activity->details()->pathComponents(), c.pathComponents);
    }
}

TEST_F(GeneralExtractorTest, SettingsAreReadOncePerProcess)
{
    const QList<AXUIElement> windows = makeApplication(
        QStringLiteral("com.example.Writer"),
        {{QStringLiteral("Report"), notModal(), QStringLiteral("/r.txt")}, {QStringLiteral("Alert"), modal(), {}}});
    GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(*activityWith({windows.at(1)}, {}));

    setHelperPreference(InfoExtractorSettings::preferTitleOfOnlyNonModalWindowKey(), false);
    const auto activity = activityWith({windows.at(1)}, QStringLiteral("Alert"));
    GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(*activity);
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Report"));
}

TEST_F(GeneralExtractorTest, FileSheet)
{
    const struct {
        const char* what;
        QString container;   // role of the window's child
        bool nested;         // the label one level deeper
        QString identifier;  // of the label
        bool expected;
    } cases[] = {
        {"save panel", NSAccessibilitySheetRole, false, QStringLiteral("nameFieldLabel"), true},
        {"open panel", NSAccessibilitySheetRole, false, QStringLiteral("openButton"), false},
        {"label deeper in the sheet", NSAccessibilitySheetRole, true, QStringLiteral("nameFieldLabel"), false},
        {"label in a group", NSAccessibilityGroupRole, false, QStringLiteral("nameFieldLabel"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<AXUIElement> windows =
            makeApplication(QStringLiteral("com.example.Writer"), {{QStringLiteral("Plain"), {}, {}},
                                                                   {QStringLiteral("Document"), {}, {}}});
        AXUIElement parent = builder->child(windows.at(1), c.container);
        builder->child(parent, NSAccessibilityButtonRole);
        if (c.nested) parent = builder->child(parent, NSAccessibilityGroupRole);
        const AXUIElement label = builder->child(parent, NSAccessibilityStaticTextRole);
        builder->attribute(label, NSAccessibilityIdentifierAttribute, AXValue::fromString(c.identifier));

        const auto activity = activityWith(windows, QStringLiteral("Document"));
        GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(*activity);
        EXPECT_EQ(activity->hasFileSheet(), c.expected);
    }
}

TEST_F(GeneralExtractorTest, WebApplicationsOfBrowsers)
{
    const struct {
        const char* what;
        QString bundleIdentifier;
        std::optional<QString> title;
        QString groupDescription;
        std::optional<QString> expectedTitle;
        std::optional<QString> expectedPath;
        std::optional<QString> expectedDocumentTitle;
    } cases[] = {
        {"address despite a title", QStringLiteral("com.google.Chrome.app.abcdef"), QStringLiteral("Sampled"),
         QStringLiteral("Mail"), QStringLiteral("Sampled"), QStringLiteral("https://mail.example/inbox"), {}},
        {"title equal to the description", QStringLiteral("com.microsoft.edgemac.app.abcdef"), {},
         QStringLiteral("Mail"), QStringLiteral("Mail"), QStringLiteral("https://mail.example/inbox"), {}},
        {"title unlike the description", QStringLiteral("com.google.Chrome.app.abcdef"), {}, QStringLiteral("Other"),
         std::nullopt, QStringLiteral("https://mail.example/inbox"), {}},
        {"Brave's web application", QStringLiteral("com.brave.Browser.app.abcdef"), {}, QStringLiteral("Mail"),
         std::nullopt, std::nullopt, {}},
        {"the browser itself", QStringLiteral("com.google.Chrome"), {}, QStringLiteral("Mail"), std::nullopt,
         std::nullopt, {}},
        {"Safari's web application", QStringLiteral("com.apple.Safari.WebApp.1234"), {}, QStringLiteral("Mail"),
         QStringLiteral("Page"), QStringLiteral("https://page.example/"), QStringLiteral("Page")},
        {"Safari itself", QStringLiteral("com.apple.Safari"), {}, QStringLiteral("Mail"), std::nullopt, std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<AXUIElement> windows = makeApplication(c.bundleIdentifier, {{QStringLiteral("Window"), {}, {}}});
        const AXUIElement window = windows.first();
        // The browser's page group (an element with an address) ...
        builder->child(window, NSAccessibilityButtonRole);
        const AXUIElement group = builder->child(window, NSAccessibilityGroupRole);
        builder->attribute(group, NSAccessibilityURLAttribute, AXValue::fromUrl(QUrl(QStringLiteral("https://mail.example/inbox"))));
        builder->title(group, QStringLiteral("Mail"));
        builder->attribute(group, NSAccessibilityDescriptionAttribute, AXValue::fromString(c.groupDescription));
        // ... and a web area, as Safari shows pages.
        const AXUIElement area = builder->child(builder->child(window, NSAccessibilityScrollAreaRole), QStringLiteral("AXWebArea"));
        builder->title(area, QStringLiteral("Page"));
        builder->attribute(area, NSAccessibilityURLAttribute, AXValue::fromString(QStringLiteral("https://page.example/")));

        const auto activity = activityWith(windows, c.title);
        GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(*activity);
        EXPECT_EQ(activity->details()->windowTitle(), c.expectedTitle) << describe(activity->details()->windowTitle());
        EXPECT_EQ(activity->details()->documentPath(), c.expectedPath) << describe(activity->details()->documentPath());
        EXPECT_EQ(activity->details()->documentTitle(), c.expectedDocumentTitle);
    }
}

TEST_F(GeneralExtractorTest, LaterWebApplicationWindowsOverwriteTheAddress)
{
    const QList<AXUIElement> windows = makeApplication(
        QStringLiteral("com.google.Chrome.app.abcdef"), {{QStringLiteral("One"), {}, {}}, {QStringLiteral("Two"), {}, {}}});
    for (int i = 0; i < 2; ++i) {
        const AXUIElement group = builder->child(windows.at(i), NSAccessibilityGroupRole);
        builder->attribute(group, NSAccessibilityURLAttribute,
                           AXValue::fromString(i == 0 ? QStringLiteral("https://one.example/") : QString("")));
    }
    const auto activity = activityWith(windows, QStringLiteral("One"));
    GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(*activity);
    // An empty address does not clear the one found before.
    EXPECT_EQ(activity->details()->documentPath(), QStringLiteral("https://one.example/"));
}

TEST_F(GeneralExtractorTest, NoSampledWindowsMeansNothingAtAll)
{
    const QList<AXUIElement> windows = makeApplication(
        QStringLiteral("com.google.Chrome.app.abcdef"),
        {{QStringLiteral("Report"), notModal(), QStringLiteral("/r.txt")}});
    const AXUIElement sheet = builder->child(windows.first(), NSAccessibilitySheetRole);
    builder->attribute(builder->child(sheet, NSAccessibilityStaticTextRole), NSAccessibilityIdentifierAttribute,
                       AXValue::fromString(QStringLiteral("nameFieldLabel")));
    auto activity = activityFor(appPid);
    GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(*activity);
    EXPECT_FALSE(activity->hasFileSheet());
    EXPECT_EQ(*activity->details(), HVActivityDetails());

    // An empty list of windows: nothing to find either.
    activity->setAccessibilityWindows(QList<AXUIElement>());
    GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(*activity);
    EXPECT_EQ(*activity->details(), HVActivityDetails());
}
