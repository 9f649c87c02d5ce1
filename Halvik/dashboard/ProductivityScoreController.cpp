#include "dashboard/ProductivityScoreController.h"

#include "dashboard/ChartSharing.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/activitylists/ActivityModel.h"
#include "HalvikUI/graphs/GraphValues.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"

#include "foundation/Localization.h"

#include <map>

ProductivityScoreController::ProductivityScoreController() : m_shareButton(new Button) {}

ProductivityScoreController::~ProductivityScoreController()
{
    if (!isViewLoaded()) delete m_shareButton.data();
}

void ProductivityScoreController::loadView()
{
    MetricViewController::loadView();
    StackView* stack = stackView();
    stack->setOrientation(UserInterfaceLayoutOrientation::vertical);
    stack->setDistribution(StackViewDistribution::gravityAreas);
    stack->setAlignment(LayoutAttribute::centerX);
    stack->setSpacing(8);
    TextFieldWithLinkSupport* field = textField();
    field->setHidden(true);
    stack->removeArrangedSubview(field);
    stack->addView(field, StackViewGravity::center);

    m_shareButton->setHidden(true);
    m_shareButton->setBezelStyle(BezelStyle::push);
    m_shareButton->setTitle(L("Share!", "Charts: Productivity Score: Title of the button to share the productivity score."));
    m_shareButton->setMinimumWidth(80);
    setTranslatesAutoresizingMaskIntoConstraints(m_shareButton, false);
    // The share acts when the button goes down, not when it is released.
    QPointer<ProductivityScoreController> self = this;
    connect(m_shareButton, &QPushButton::pressed, this, [self] {
        if (self) self->shareButtonClicked();
    });
    stack->addView(m_shareButton, StackViewGravity::center);
    // In a short tile the comment gives up its last lines before the button
    // is squeezed.
    setContentCompressionResistancePriority(field, LayoutOrientation::vertical, LayoutPriorities::defaultHigh - 1);
    setContentCompressionResistancePriority(m_shareButton, LayoutOrientation::vertical, LayoutPriorities::defaultHigh + 1);
}

ProductivityScoreController::Text ProductivityScoreController::text(
    const ItemDurations& durations, const std::shared_ptr<const CombinedProjectsHolder>& projects, bool hideComment)
{
    Text result;
    const double total = durations.totalTime();
    if (!(total > 0) || !projects) {
        result.text = AttributedString(GraphEmptyMessage::noData(), Appearance::fonts::smallChartNoData(),
                                       Appearance::colors::chartNoData());
        result.text.setAlignment(Qt::AlignHCenter);
        return result;
    }
    std::map<double, double> byRating;
    for (const auto& [identifier, seconds] : durations.concreteTimes()) {
        double rating = 0;
        if (const auto it = projects->projectWrappersByID.find(Identifier<Project>(identifier));
            it != projects->projectWrappersByID.end() && it->second && it->second->backingEntity)
            rating = it->second->backingEntity->productivityScore;
        byRating[rating] += seconds;
    }
    double weighted = 0;
    for (const auto& [rating, seconds] : byRating) weighted += rating * seconds;
    const double score = weighted / total;
    result.score = score;

    AttributedString text;
    text.setAlignment(Qt::AlignHCenter);
    text.append(formatProductivityScore(score), Appearance::fonts::overviewBigMetric(),
                darkened(colorForProductivityScore(score), 0.9));

    const QFont commentFont = Appearance::fonts::overviewMetricSmallExplanation();
    const QColor commentColor = Appearance::colors::overviewSmallMetricExtra();
    AttributedString comment;
    const double threshold = total * commentThreshold;
    const double neutral = byRating.count(0.0) ? byRating.at(0.0) : 0;
    const auto suggestion = [&](const QString& link, const QString& rest, const QString& path) {
        comment.append(link, commentFont, Appearance::colors::link(), MakersSiteAddresses::helpURL(path));
        comment.append(rest, commentFont, commentColor);
    };
    if (hideComment) {
        // Only the figure.
    } else if (score >= 0.5) {
        comment.append(L("Want to tell others?",
                         "Charts: Productivity Score: Call to action text shown when the user has a high productivity score."),
                       commentFont, commentColor);
        result.offersSharing = true;
    } else if (durations.unassignedTime() && *durations.unassignedTime() >= threshold) {
        suggestion(L("Try assigning more\ntime to projects",
                     "Charts: Productivity Score: Suggestion text shown when many activities are unassigned, part 1."),
                   L("\nfor better accuracy.",
                     "Charts: Productivity Score: Suggestion text shown when many activities are unassigned, part 2."),
                   QStringLiteral("/assignMoreTime"));
    } else if (neutral >= threshold) {
        suggestion(L("Try adjusting project\nproductivity ratings",
                     "Charts: Productivity Score: Suggestion text shown when many projects have neutral productivity "
                     "scores, part 1."),
                   L("\nfor better accuracy.",
                     "Charts: Productivity Score: Suggestion text shown when many projects have neutral productivity "
                     "scores, part 2."),
                   QStringLiteral("/adjustProductivityScores"));
    } else if (score >= 0) {
        comment.append(L("Keep it up 😊", "Charts: Productivity Score: Encouraging message shown for a high productivity score."),
                       commentFont, commentColor);
    } else {
        comment.append(L("Keep improving\nyour productivity.",
                         "Charts: Productivity Score: Encouraging message shown for a low productivity score."),
                       commentFont, commentColor);
    }
    if (!text.isEmpty() && !comment.isEmpty()) text.append(QStringLiteral("\n"), commentFont, commentColor);
    for (const auto& run : comment.runs()) text.append(run.text, run.font, run.color, run.link);
    result.text = text;
    return result;
}

void ProductivityScoreController::update(const ItemDurations& durations,
                                         const std::shared_ptr<const CombinedProjectsHolder>& projects)
{
    const Text shown = text(durations, projects, MainAppPreferences::sharedInstance().hideProductivityScoreComment());
    loadViewIfNeeded();
    m_productivityScore = shown.score;
    m_shareButton->setHidden(!shown.offersSharing);
    textField()->setHidden(false);
    setFigureText(shown.text);
}

double ProductivityScoreController::heightBesideFigure() const
{
    if (!m_shareButton || m_shareButton->isHidden()) return 0;
    return m_shareButton->sizeHint().height() + (stackView() ? stackView()->spacing() : 0);
}

QString ProductivityScoreController::shareText(double score, const QString& attribution)
{
    // Filled first, then the credit: a "%" in a translated credit is text.
    return L("I am spending %1 of my time productively.",
             "Charts: Productivity Score: Message template for sharing productivity score on social media.")
               .arg(formatProductivityScore(score)) +
           attribution;
}

void ProductivityScoreController::shareButtonClicked()
{
    if (!m_productivityScore) return;
    AnalyticsWrapper::logEvent(QStringLiteral("ProductivityScoreController.shareButtonPressed"));
    ChartSharing& sharing = ChartSharing::sharedInstance();
    SharingItems items{shareText(*m_productivityScore, sharing.textAttribution()), std::nullopt};
    if (m_delegate) {
        QImage image = m_delegate->productivityChartsImage();
        if (!image.isNull()) items.image = std::move(image);
    }
    auto* picker = new SharingServicePicker(std::move(items));
    picker->setDelegate(&sharing);
    picker->showRelativeToRect(m_shareButton->rect(), m_shareButton, 1);
}
