#pragma once

// The "Productivity score" tile: the score of the range's time (each
// project's rating weighted by its time) as a big coloured figure, a
// comment under it, and, for a high score, a "Share!" button that shares a
// sentence with the score and, when its delegate gives one, a picture of
// the productivity charts.
//
// Comments, in order of precedence: none while "hideProductivityScoreComment"
// is set (and no sharing); a call to share at a score of at least 0.5; a
// suggestion to assign more time when a third (0.3333) or more is
// unassigned; a suggestion to rate projects when a third or more is rated
// neutral; praise at a score of at least 0; encouragement below.
//
// Main thread only.

#include "dashboard/MetricTiles.h"

#include "HalvikDatabase/Holders.h"
#include "HalvikDatabase/values/ItemDurations.h"

#include "appkit/Button.h"

#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>

class ProductivityScoreControllerDelegate {
public:
    virtual ~ProductivityScoreControllerDelegate() = default;
    // The picture shared beside the text; a null image: none.
    virtual QImage productivityChartsImage() = 0;
};

class ProductivityScoreController : public MetricViewController {
    Q_OBJECT

public:
    static inline const QString hideProductivityScoreCommentKey = QStringLiteral("hideProductivityScoreComment");
    static constexpr double commentThreshold = 0.3333;

    ProductivityScoreController();
    ~ProductivityScoreController() override;

    rx::DisposeBag disposeBag;
    Button* shareButton() const { return m_shareButton.data(); }
    const std::optional<double>& productivityScore() const { return m_productivityScore; }
    ProductivityScoreControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ProductivityScoreControllerDelegate* delegate) { m_delegate = delegate; }

    void loadView() override;

    // What the tile shows for item durations and the projects holder their
    // ratings come from.
    struct Text {
        AttributedString text;
        bool offersSharing = false;
        std::optional<double> score;
    };
    static Text text(const ItemDurations& durations, const std::shared_ptr<const CombinedProjectsHolder>& projects,
                     bool hideComment);

    // Shows the score of these durations.
    void update(const ItemDurations& durations, const std::shared_ptr<const CombinedProjectsHolder>& projects);

    // The share button's action (on press): nothing without a score.
    void shareButtonClicked();
    // The sentence shared for a score: the template filled, then the credit.
    static QString shareText(double score, const QString& attribution);

protected:
    double heightBesideFigure() const override;

private:
    QPointer<Button> m_shareButton;
    std::optional<double> m_productivityScore;
    ProductivityScoreControllerDelegate* m_delegate = nullptr;
};
