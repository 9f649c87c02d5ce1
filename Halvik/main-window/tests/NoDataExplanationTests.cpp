#include "main-window/NoDataExplanation.h"

#include "HalvikUI/EmptyState.h"
#include "HalvikUI/OnboardingWindowControllerV2.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"

#include "HalvikUI/Appearance.h"
#include "appkit/Layout.h"
#include "appkit/Screenshots.h"

#include <QCoreApplication>
#include <QTextDocument>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using NDE = NoDataExplanation;

struct Inputs {
    double total = 0;
    bool timeline = true;
    bool timeFilter = false;
    std::optional<QString> search;
    bool filters = false;
    bool projects = false;
    bool devices = false;
};

std::optional<NDE> decide(const Inputs& in)
{
    std::optional<DateRangeHolder> timeline;
    if (in.timeline) timeline = DateRangeHolder(0, 86400);
    std::optional<DateRangeHolder> timeFilter;
    if (in.timeFilter) timeFilter = DateRangeHolder(3600, 7200);
    std::optional<ActivityPredicate> filters;
    if (in.filters) filters = ActivityPredicate::projects({7});
    std::optional<ActivityPredicate> projects;
    // An empty predicate is still a present one.
    if (in.projects) projects = ActivityPredicate();
    DeviceFilter devices;
    if (in.devices) devices = std::vector<Device>{};
    return NoDataExplanations::explanation(timeline, in.search, filters, projects, devices, in.total, timeFilter);
}

const QString contactTail = QStringLiteral("\n\nNeed help? ");
const QString contact = QStringLiteral("Contact us!");

// The text without styling, as the heading, the message and the link make it.
QString expectedText(const QString& message, const QString& tail, const QString& link)
{
    return noDataHeading() + QStringLiteral("\n") + QStringLiteral("\n") + message + tail + link;
}

// Answers "translated" for one key, to see when messages are looked up.
class OneKeyTranslator : public QTranslator {
public:
    explicit OneKeyTranslator(const char* key) : m_key(key) {}
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        return qstrcmp(sourceText, m_key) == 0 ? QStringLiteral("translated") : QString();
    }
    bool isEmpty() const override { return false; }

private:
    const char* m_key;
};

}  // namespace

TEST(NoDataExplanationTest, RuleTakesTheFirstReasonThatApplies)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        Inputs in;
        std::optional<NDE> expected;
    };
    const Row rows[] = {
        {"something shown wins over everything", {42, false, true, QStringLiteral("x"), true, true, true}, std::nullopt},
        {"a negative total counts as something", {-5, false, false, {}, false, false, false}, std::nullopt},
        {"a total that is not a number is not 0", {nan, true, false, {}, false, false, false}, std::nullopt},
        {"no timeline beats every filter", {0, false, true, QStringLiteral("x"), true, true, true},
         NDE::noActivitiesInCurrentDateRange},
        {"the time filter wins next", {0, true, true, QStringLiteral("x"), true, true, true}, NDE::hasSelectedTimeRange},
        {"then the search", {0, true, false, QStringLiteral("x"), true, true, true}, NDE::hasSearchQuery},
        {"an empty search is no search", {0, true, false, QString(), true, true, true}, NDE::hasSelectedFilters},
        {"an empty search, only projects", {0, true, false, QString(), false, true, false}, NDE::hasSelectedProjects},
        {"then the projects, even an empty predicate", {0, true, false, {}, false, true, true}, NDE::hasSelectedProjects},
        {"then a device filter, even an empty one", {0, true, false, {}, false, false, true}, NDE::hasDeviceFilter},
        {"nothing set", {0, true, false, {}, false, false, false}, NDE::unknown},
        {"negative zero is zero", {-0.0, true, false, {}, false, false, false}, NDE::unknown},
    };
    for (const Row& row : rows) EXPECT_EQ(decide(row.in), row.expected) << row.name;
}

TEST(NoDataExplanationTest, RawValuesAndEquality)
{
    for (int raw = 0; raw <= 6; ++raw) {
        ASSERT_TRUE(NoDataExplanations::fromRawValue(raw).has_value()) << raw;
        EXPECT_EQ(int(*NoDataExplanations::fromRawValue(raw)), raw);
    }
    EXPECT_FALSE(NoDataExplanations::fromRawValue(-1));
    EXPECT_FALSE(NoDataExplanations::fromRawValue(7));
    // Two filters one after the other give the same value: a repeat to drop.
    Inputs first{0, true, false, {}, true, false, false};
    EXPECT_EQ(decide(first), decide(first));
    EXPECT_NE(decide(first), std::optional<NDE>());
    EXPECT_EQ(NoDataExplanations::text(std::nullopt), std::nullopt);
}

TEST(NoDataExplanationTest, TextsAreExactPerCase)
{
    NoDataExplanations::resetMessagesForTesting();
    const QUrl support = TextFieldWithLinkSupport::supportLinkPlaceholder();
    const QUrl guide(NewsletterOnboardingController::quickStartGuideURL());
    struct Row {
        NDE explanation;
        QString message;
        QString tail;
        QString link;
        QUrl target;
    };
    const Row rows[] = {
        {NDE::unknown, noActivitiesInCurrentDateRangeMessage(), contactTail, contact, support},
        {NDE::noActivitiesInCurrentDateRange, noActivitiesInCurrentDateRangeMessage(),
         QStringLiteral("\n\n\nWhile Halvik is tracking data for you, why not "),
         QStringLiteral("read our quick start guide to get started?"), guide},
        {NDE::hasSelectedTimeRange, QStringLiteral("Consider selecting a different time range in the toolbar."),
         contactTail, contact, support},
        {NDE::hasSearchQuery, QStringLiteral("Consider clearing the search field."), contactTail, contact, support},
        {NDE::hasSelectedFilters,
         QStringLiteral("Consider using the filter selector in the title bar to select another filter (or none)."),
         contactTail, contact, support},
        {NDE::hasSelectedProjects, QStringLiteral("Consider selecting another project (or \u2018All Activities\u2019)."),
         contactTail, contact, support},
        {NDE::hasDeviceFilter, QStringLiteral("Consider selecting more devices to show activities from."), contactTail,
         contact, support},
    };
    ASSERT_TRUE(guide.isValid());
    ASSERT_NE(support, guide);
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.explanation));
        EXPECT_EQ(NoDataExplanations::message(row.explanation), row.message);
        const AttributedString text = NoDataExplanations::attributedText(row.explanation);
        EXPECT_EQ(text.string(), expectedText(row.message, row.tail, row.link));
        ASSERT_EQ(text.links().size(), 1u);
        EXPECT_EQ(text.links().front(), row.target);
        // The link is the last run and carries exactly the link text.
        EXPECT_EQ(text.runs().back().text, row.link);
        EXPECT_EQ(text.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_EQ(NoDataExplanations::text(row.explanation), text);
    }
}

TEST(NoDataExplanationTest, MessagesAreLocalisedOncePerProcess)
{
    NoDataExplanations::resetMessagesForTesting();
    const QString english = NoDataExplanations::message(NDE::hasSearchQuery);
    OneKeyTranslator translator("Consider clearing the search field.");
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(NoDataExplanations::message(NDE::hasSearchQuery), english);
    NoDataExplanations::resetMessagesForTesting();
    EXPECT_EQ(NoDataExplanations::message(NDE::hasSearchQuery), QStringLiteral("translated"));
    QCoreApplication::removeTranslator(&translator);
    NoDataExplanations::resetMessagesForTesting();
    EXPECT_EQ(NoDataExplanations::message(NDE::hasSearchQuery), english);
}

TEST(NoDataExplanationTest, ViewStepFillsTheLabelOrAnswersNone)
{
    QWidget container;
    auto* label = new TextFieldWithLinkSupport(&container);
    EXPECT_EQ(NoDataExplanations::view(std::nullopt, *label, container), nullptr);
    EXPECT_TRUE(label->attributedStringValue().isEmpty());
    const auto text = NoDataExplanations::text(NDE::hasDeviceFilter);
    EXPECT_EQ(NoDataExplanations::view(text, *label, container), &container);
    EXPECT_EQ(label->attributedStringValue(), *text);
}

TEST(NoDataExplanationTest, TextRendersCentredInItsContainer)
{
    // The main window's no-data view: a label-styled field centred in a
    // plain container, never larger than it.
    QWidget container;
    auto* label = new TextFieldWithLinkSupport(&container);
    setTranslatesAutoresizingMaskIntoConstraints(label, false);
    convertToLabelStyle(label);
    LayoutConstraint::activate({
        centerXAnchor(label).constraintEqualTo(centerXAnchor(&container)),
        centerYAnchor(label).constraintEqualTo(centerYAnchor(&container)),
        widthAnchor(label).constraintLessThanOrEqualTo(widthAnchor(&container)),
        heightAnchor(label).constraintLessThanOrEqualTo(heightAnchor(&container)),
    });
    const auto text = NoDataExplanations::text(NDE::hasSelectedProjects);
    ASSERT_EQ(NoDataExplanations::view(text, *label, container), &container);

    const QImage image = screenshots::grab(&container, QSize(800, 500));
    EXPECT_EQ(screenshots::problemWithImage(image), QString());
    const QRect frame = label->geometry();
    EXPECT_TRUE(QRect(0, 0, 800, 500).contains(frame));
    EXPECT_LE(std::abs(frame.center().x() - 400), 1);
    EXPECT_LE(std::abs(frame.center().y() - 250), 1);
    // Heading, blank line, message, blank line, help line: five lines at least.
    EXPECT_GT(frame.height(), 4 * QFontMetrics(Appearance::fonts::noDataSubtitle()).height());
    EXPECT_TRUE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);

    QTextDocument rendered;
    rendered.setHtml(label->text());
    EXPECT_EQ(rendered.toPlainText(), text->string());
}
