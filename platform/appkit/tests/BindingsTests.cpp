#include "appkit/Bindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(BindingsTest, KeyPathsConcernTheirPartsAndWholes)
{
    struct Case {
        const char* changed;
        const char* bound;
        bool concerns;
    };
    const Case cases[] = {
        {"mainAppPreferences", "mainAppPreferences.hourShift", true},
        {"mainAppPreferences.hourShift", "mainAppPreferences", true},
        {"mainAppPreferences.hourShift", "mainAppPreferences.hourShift", true},
        {"mainAppPreferences", "mainAppPreferencesX.hourShift", false},
        {"mainApp", "mainAppPreferences", false},
        {"helperPreferences", "mainAppPreferences.hourShift", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BindingController::concerns(QString::fromUtf8(c.changed), QString::fromUtf8(c.bound)), c.concerns)
            << c.changed << " / " << c.bound;
}

TEST(BindingsTest, ControlsReadOnAnnouncementWriteThroughTheSetterAndRefreshDependents)
{
    BindingController bindings;
    bool automaticUpdates = false;
    bool environmentHandlesUpdates = false;
    int writes = 0;
    QStringList announced;
    bindings.onAnnounce = [&](const QString& key) { announced << key; };

    QCheckBox box;
    bindings.bindChecked(&box, QStringLiteral("mainAppPreferences.automaticUpdatesEnabled"),
                         [&] { return automaticUpdates; },
                         [&](bool on) {
                             ++writes;
                             automaticUpdates = on;
                         });
    QLabel channel;
    bindings.setKeyPathsAffecting(QStringLiteral("mayConfigureUpdateChannel"),
                                  {QStringLiteral("mainAppPreferences.automaticUpdatesEnabled")});
    bindings.bindEnabled(&channel, QStringLiteral("mayConfigureUpdateChannel"),
                         [&] { return automaticUpdates && !environmentHandlesUpdates; });
    EXPECT_FALSE(box.isChecked());
    EXPECT_FALSE(channel.isEnabled());

    // The user's click writes once and the dependent key follows at once.
    box.click();
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(automaticUpdates);
    EXPECT_TRUE(channel.isEnabled());
    EXPECT_EQ(announced, QStringList{QStringLiteral("mainAppPreferences.automaticUpdatesEnabled")});

    // A change made elsewhere shows once the root is announced, without a write.
    automaticUpdates = false;
    EXPECT_TRUE(box.isChecked());
    bindings.announceChange(QStringLiteral("mainAppPreferences"));
    EXPECT_FALSE(box.isChecked());
    EXPECT_FALSE(channel.isEnabled());
    EXPECT_EQ(writes, 1);

    // Another root leaves the controls alone.
    automaticUpdates = true;
    bindings.announceChange(QStringLiteral("helperPreferences"));
    EXPECT_FALSE(box.isChecked());
}

TEST(BindingsTest, PopUpsBindIndexOrTagAndBindingsEndWithTheirControl)
{
    BindingController bindings;
    qint64 hour = 9;
    auto popUp = std::make_unique<QComboBox>();
    for (int h = 0; h <= 24; ++h) popUp->addItem(QString::number(h), QVariant::fromValue(qint64(h)));
    bindings.bindSelectedTag(popUp.get(), QStringLiteral("mainAppPreferences.workingHoursStart"), [&] { return hour; },
                             [&](qint64 value) { hour = value; });
    EXPECT_EQ(popUp->currentIndex(), 9);
    popUp->setCurrentIndex(17);
    emit popUp->activated(17);
    EXPECT_EQ(hour, 17);

    int index = 2;
    QComboBox scheme;
    scheme.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    bindings.bindSelectedIndex(&scheme, QStringLiteral("mainAppPreferences.scheme"), [&] { return index; },
                               [&](int value) { index = value; });
    EXPECT_EQ(scheme.currentIndex(), 2);
    index = 0;
    bindings.announceChange(QStringLiteral("mainAppPreferences"));
    EXPECT_EQ(scheme.currentIndex(), 0);

    EXPECT_EQ(bindings.bindingCount(), 2);
    popUp.reset();
    EXPECT_EQ(bindings.bindingCount(), 1);
    bindings.announceChange(QStringLiteral("mainAppPreferences"));
}

}  // namespace
