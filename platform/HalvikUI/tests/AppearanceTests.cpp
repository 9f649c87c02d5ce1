#include "HalvikUI/Appearance.h"
#include "HalvikUI/ProjectHelpers.h"

#include "HalvikDatabase/Mutations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

Project project(qint64 id, const QString& title, std::optional<qint64> parent = std::nullopt, double position = 0,
                QColor color = QColor())
{
    Project p;
    p.id = Identifier<Project>(id);
    p.title = title;
    if (parent) p.parentID = Identifier<Project>(*parent);
    p.ruleListPosition = position;
    p.listPosition = position;
    p.color = color;
    return p;
}

bool matchesPath(const Predicate& predicate, const QString& path)
{
    PredicateFields fields;
    fields.documentPath = path;
    return predicate.evaluate(fields);
}

}  // namespace

TEST(ViewExtensionsTest, SymbolImagesExistOnlyForKnownNames)
{
    EXPECT_TRUE(NSImageExtensions::fromSystemSymbolName(QStringLiteral("folder.badge.plus"), {}, 24).has_value());
    EXPECT_FALSE(NSImageExtensions::fromSystemSymbolName(QStringLiteral("no.such.symbol"), {}, 24).has_value());
    auto fixed = NSImageExtensions::fromSystemSymbolName(QStringLiteral("folder.badge.plus"), {}, 24, QFont::Normal,
                                                         SymbolScale::medium, true);
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->availableSizes().value(0), QSize(24, 24));
}

TEST(ViewExtensionsTest, IsDirectoryOnlyForLocalFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(isDirectory(QUrl::fromLocalFile(dir.path())));
    EXPECT_TRUE(isDirectory(QUrl::fromLocalFile(dir.path() + QStringLiteral("/"))));
    EXPECT_FALSE(isDirectory(QUrl::fromLocalFile(file.fileName())));
    EXPECT_FALSE(isDirectory(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing")))));
    EXPECT_FALSE(isDirectory(QUrl(QStringLiteral("https://example.org/folder/"))));
    EXPECT_FALSE(isDirectory(QUrl()));
}

TEST(ViewExtensionsTest, CancelButtonTakesEscapeAndLabelsAreNotEditable)
{
    std::unique_ptr<Button> button(cancelButton(QStringLiteral("Proceed"), nullptr, "noThanksClicked"));
    EXPECT_EQ(button->title(), QStringLiteral("Proceed"));
    EXPECT_EQ(button->keyEquivalent(), QStringLiteral("\x1b"));
    EXPECT_EQ(button->action(), Selector("noThanksClicked"));
    QLabel label(QStringLiteral("<b>x</b>"));
    convertToLabelStyle(&label);
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_TRUE(label.wordWrap());
}

TEST(ProjectHelpersTest, ThePathRuleMatchesThePathAndWhatLiesBelowItWhateverItsCharacters)
{
    struct Case {
        QString folder;
        QString document;
        bool matches;
    };
    const QString odd = QStringLiteral("/home/a/it's \"odd\" (1) AND x == 'y'");
    const Case cases[] = {
        {QStringLiteral("/home/a/Project"), QStringLiteral("/home/a/Project"), true},
        {QStringLiteral("/home/a/Project/"), QStringLiteral("/home/a/Project/src/main.cpp"), true},
        {QStringLiteral("/home/a/Project"), QStringLiteral("/home/a/Project2/readme"), false},
        {QStringLiteral("/home/a/Project"), QStringLiteral("/home/a/project/x"), false},
        {odd, odd + QStringLiteral("/file"), true},
        {odd, QStringLiteral("/home/a/it"), false},
    };
    for (const auto& c : cases) {
        auto predicate = predicateForFilePath(c.folder);
        ASSERT_TRUE(predicate) << c.folder.toStdString();
        EXPECT_TRUE(predicate->isValid());
        EXPECT_EQ(matchesPath(*predicate, c.document), c.matches) << c.folder.toStdString() << " / " << c.document.toStdString();
    }
    EXPECT_FALSE(predicateForFilePath(QString()));
}

TEST(ProjectHelpersTest, ProjectsAreFoundByDecimalIdFirstThenByExactTitle)
{
    auto holder = CombinedProjectsHolder::make(
        {project(1, QStringLiteral("Website"), std::nullopt, 1), project(2, QStringLiteral("7"), std::nullopt, 2),
         project(7, QStringLiteral("Design"), 1, 3), project(8, QStringLiteral("Website"), std::nullopt, 4)},
        {});
    struct Case {
        QString text;
        std::optional<qint64> found;
    };
    const Case cases[] = {
        {QStringLiteral("7"), 7},          // the id wins over the title "7"
        {QStringLiteral("2"), 2},
        {QStringLiteral("Website"), 1},    // the first in rule order
        {QStringLiteral("website"), std::nullopt},
        {QStringLiteral("Design"), 7},
        {QStringLiteral("99"), std::nullopt},
        {QStringLiteral("-1"), std::nullopt},
        {QStringLiteral("99999999999999999999999"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        const ProjectWrapper* wrapper = holder->projectWithIDOrName(c.text);
        if (!c.found) {
            EXPECT_EQ(wrapper, nullptr) << c.text.toStdString();
        } else {
            ASSERT_NE(wrapper, nullptr) << c.text.toStdString();
            EXPECT_EQ(wrapper->projectID()->rawValue, *c.found) << c.text.toStdString();
        }
    }
}

TEST(ProjectHelpersTest, DescribesProjectListsAndTheNextColourSkipsUsedOnes)
{
    const auto& palette = MainAppPreferencesProjects::projectColorPalette();
    auto holder = CombinedProjectsHolder::make(
        {project(1, QStringLiteral("Website"), std::nullopt, 1, palette[0]),
         project(2, QStringLiteral("Design"), 1, 2, palette[0]), project(3, QStringLiteral("Copy"), 1, 3, palette[1]),
         project(4, QStringLiteral("Ops"), std::nullopt, 4, palette[2]), project(5, QStringLiteral("Admin"), std::nullopt, 5)},
        {});
    auto get = [&](qint64 id) { return holder->projectWrappersByID.at(Identifier<Project>(id)); };
    EXPECT_EQ(describeProjects({get(1)}, false), QStringLiteral("Website"));
    EXPECT_EQ(describeProjects({get(1)}, true), QStringLiteral("Website (and 2 subprojects)"));
    EXPECT_EQ(describeProjects({get(2)}, true), QStringLiteral("Design"));
    EXPECT_EQ(describeProjects({get(1), get(4)}, true), QStringLiteral("Website and Ops"));
    EXPECT_EQ(describeProjects({get(1), get(4), get(5)}, false), QStringLiteral("Website, Ops and Admin"));
    EXPECT_EQ(describeProjects({get(1), get(4), get(5), get(2)}, false), QStringLiteral("Website, Ops and 2 others"));

    EXPECT_EQ(MainAppPreferencesProjects::getNextProjectColor(nullptr, std::nullopt), palette[0]);
}

TEST(ProjectHelpersTest, FilterCreateAppendsAFilterAndRefusesAnEmptyTitle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = dir.filePath(QStringLiteral("Halvik.sqlite"));
    configuration.errorPresenter = [](const DatabaseError&, const QString&, int) {};
    auto db = PotentiallyMutableDatabase::open(configuration);
    std::optional<Filter> first, second;
    ASSERT_TRUE(db->mutateOrPresentError(QStringLiteral("t.cpp"), 1, [&](DatabaseMutator& m) {
        first = Filter::Create{QStringLiteral("Docs"), predicateForFilePath(QStringLiteral("/home/a/Docs")), false, {}}
                    .enforcePermissionsAndApply(m);
        second = Filter::Create{QStringLiteral("Mail"), std::nullopt, true, {}}.enforcePermissionsAndApply(m);
    }));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->title, QStringLiteral("Docs"));
    ASSERT_TRUE(first->predicate);
    EXPECT_TRUE(matchesPath(*first->predicate, QStringLiteral("/home/a/Docs/x")));
    EXPECT_GT(second->listPosition, first->listPosition);
    EXPECT_TRUE(second->isSample);
    EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("t.cpp"), 2, [&](DatabaseMutator& m) {
        Filter::Create{QStringLiteral("  "), std::nullopt, false, {}}.enforcePermissionsAndApply(m);
    }));
}
