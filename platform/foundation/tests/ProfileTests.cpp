#include "foundation/Profile.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(Profile, EverythingLivesUnderHalvikHome)
{
    const auto root = Profile::root();
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(Profile::preferencesDirectory().startsWith(*root + "/config/"));
    EXPECT_TRUE(Profile::dataDirectory().startsWith(*root + "/data/"));
    EXPECT_EQ(Profile::documentsDirectory(), *root + "/Documents");
    EXPECT_EQ(Profile::desktopDirectory(), *root + "/Desktop");
    EXPECT_TRUE(QDir(Profile::runtimeDirectory()).exists());
}

TEST(Profile, ScopeDiffersBetweenProfilesAndIsBusSafe)
{
    const QString first = Profile::scope();
    const QByteArray saved = qgetenv("HALVIK_HOME");
    qputenv("HALVIK_HOME", saved + "-other");
    Profile::resetForTesting();
    const QString second = Profile::scope();
    qputenv("HALVIK_HOME", saved);
    Profile::resetForTesting();
    EXPECT_NE(first, second);
    EXPECT_EQ(first, Profile::scope());
    EXPECT_TRUE(first.at(0).isLetter());
    for (QChar c : first) EXPECT_TRUE(c.isLetterOrNumber());
}
