#include "kits/Kits.h"
#include "kits/ShortcutBinder.h"
#include "kits/ShortcutValidator.h"
#include "kits/X11Keys.h"

#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace {

using K = KeyboardShortcut;

KeyboardShortcut shortcut(const QString& key, quint64 flags)
{
    KeyboardShortcut s;
    s.keyEquivalent = key;
    s.modifierFlags = flags;
    return s;
}

// Grabs whatever it is asked to, unless told to refuse; a test presses keys.
class FakeGrabber final : public GlobalKeyGrabber {
public:
    std::map<int, KeyboardShortcut> grabs;
    bool refuse = false;

    bool isAvailable() const override { return true; }
    bool grab(int grabId, const KeyboardShortcut& s) override
    {
        if (refuse) return false;
        grabs[grabId] = s;
        return true;
    }
    void ungrab(int grabId) override { grabs.erase(grabId); }

    // Answers whether a grab took the press.
    bool press(const KeyboardShortcut& s)
    {
        for (const auto& [id, grabbed] : grabs) {
            if (ShortcutMonitor::sameCombination(grabbed, s)) {
                activated(id);
                return true;
            }
        }
        return false;
    }
};

class ShortcutBinderTest : public ::testing::Test {
protected:
    static constexpr auto kKey = "HelperPreferences_startTaskShortcut";

    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scope{scheduler};
    FakeGrabber* grabber = new FakeGrabber;
    ShortcutMonitor monitor{std::unique_ptr<GlobalKeyGrabber>(grabber)};
    UserDefaults defaults{QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    std::vector<QString> ran;

    void store(const std::optional<KeyboardShortcut>& s)
    {
        defaults.setObject(s ? ShortcutCodec::encode(*s) : QVariant(), QString::fromLatin1(kKey));
    }
    ShortcutBinder::Action record(const QString& name)
    {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(ShortcutBinderTest, FollowsTheStoredValue)
{
    ShortcutBinder binder(&monitor, &defaults);
    binder.bindShortcutWithDefaultsKey(QString::fromLatin1(kKey), record("start"));
    EXPECT_TRUE(binder.isBound(QString::fromLatin1(kKey)));
    EXPECT_TRUE(grabber->grabs.empty());  // nothing stored: nothing bound

    const auto cmdT = shortcut("t", K::commandModifier);
    const auto ctrlOptK = shortcut("k", K::controlModifier | K::optionModifier);
    store(cmdT);
    EXPECT_TRUE(grabber->press(cmdT));
    EXPECT_EQ(ran, std::vector<QString>{"start"});

    store(ctrlOptK);
    EXPECT_FALSE(grabber->press(cmdT));
    EXPECT_TRUE(grabber->press(ctrlOptK));
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(grabber->grabs.size(), 1u);
    EXPECT_EQ(binder.registeredShortcut(QString::fromLatin1(kKey)), ctrlOptK);

    // Something that is not a shortcut, then nothing at all.
    defaults.setString(QStringLiteral("cmd-t"), QString::fromLatin1(kKey));
    EXPECT_TRUE(grabber->grabs.empty());
    store(cmdT);
    store(std::nullopt);
    EXPECT_TRUE(grabber->grabs.empty());

    store(cmdT);
    binder.breakBindingWithDefaultsKey(QString::fromLatin1(kKey));
    EXPECT_TRUE(grabber->grabs.empty());
    store(ctrlOptK);
    EXPECT_TRUE(grabber->grabs.empty());
}

// The helper's set-up: one stored shortcut starts or stops the timer, the
// same with Shift edits it, and binding again (a full-state reload) does
// not grab twice.
TEST_F(ShortcutBinderTest, TwoBindersWithTheTwoTransformers)
{
    const auto cmdT = shortcut("t", K::commandModifier);
    store(cmdT);
    ShortcutBinder start(&monitor, &defaults);
    ShortcutBinder edit(&monitor, &defaults);
    auto bindAll = [&](const QString& suffix) {
        start.setBindingOptions({FakeShortcutTransformer::sharedInstance()});
        edit.setValueTransformer(FakeShortcutWithExtraShiftTransformer::sharedInstance());
        start.bindShortcutWithDefaultsKey(QString::fromLatin1(kKey), record("startOrStop" + suffix));
        edit.bindShortcutWithDefaultsKey(QString::fromLatin1(kKey), record("edit" + suffix));
    };
    bindAll("");
    bindAll("2");
    EXPECT_EQ(grabber->grabs.size(), 2u);

    EXPECT_TRUE(grabber->press(cmdT));
    EXPECT_TRUE(grabber->press(shortcut("t", K::commandModifier | K::shiftModifier)));
    EXPECT_EQ(ran, (std::vector<QString>{"startOrStop2", "edit2"}));

    ran.clear();
    const auto ctrlK = shortcut("k", K::controlModifier);
    store(ctrlK);
    EXPECT_FALSE(grabber->press(cmdT));
    EXPECT_TRUE(grabber->press(ctrlK));
    EXPECT_TRUE(grabber->press(shortcut("K", K::controlModifier)));  // upper case is Shift
    EXPECT_EQ(ran, (std::vector<QString>{"startOrStop2", "edit2"}));

    // A stored shortcut that already holds Shift: both binders want the same
    // combination; one gets it, and a press runs one action.
    ran.clear();
    store(shortcut("k", K::controlModifier | K::shiftModifier));
    EXPECT_EQ(grabber->grabs.size(), 1u);
    EXPECT_TRUE(grabber->press(shortcut("k", K::controlModifier | K::shiftModifier)));
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(ShortcutBinderTest, ValueTransformers)
{
    const QVariant cmdT = ShortcutCodec::encode(shortcut("t", K::commandModifier));
    const QVariant shiftT = ShortcutCodec::encode(shortcut("t", K::commandModifier | K::shiftModifier));
    QVariantMap badFlags = cmdT.toMap();
    badFlags.insert(QStringLiteral("modifierFlags"), QStringLiteral("1048576"));
    struct Case {
        const char* name;
        QVariant stored;
        std::optional<KeyboardShortcut> plain;
        std::optional<KeyboardShortcut> withShift;
    } cases[] = {
        {"plain", cmdT, shortcut("t", K::commandModifier), shortcut("t", K::commandModifier | K::shiftModifier)},
        {"already shifted", shiftT, shortcut("t", K::commandModifier | K::shiftModifier),
         shortcut("t", K::commandModifier | K::shiftModifier)},
        {"absent", QVariant(), std::nullopt, std::nullopt},
        {"not a dictionary", QVariant(QStringLiteral("t")), std::nullopt, std::nullopt},
        {"flags of another type", QVariant(badFlags), std::nullopt, std::nullopt},
    };
    const auto plain = FakeShortcutTransformer::sharedInstance();
    const auto extra = FakeShortcutWithExtraShiftTransformer::sharedInstance();
    for (const Case& c : cases) {
        EXPECT_EQ(plain->transformedValue(c.stored), c.plain) << c.name;
        EXPECT_EQ(extra->transformedValue(c.stored), c.withShift) << c.name;
    }
    ASSERT_TRUE(plain->allowsReverseTransformation());
    EXPECT_EQ(plain->reverseTransformedValue(shortcut("t", K::commandModifier)), cmdT);
    EXPECT_FALSE(extra->allowsReverseTransformation());
}

TEST_F(ShortcutBinderTest, RegisteredDefaultAppliesUntilAValueIsStored)
{
    ShortcutBinder binder(&monitor, &defaults);
    binder.registerDefaultShortcuts({{QString::fromLatin1(kKey), shortcut("d", K::commandModifier)}});
    binder.bindShortcutWithDefaultsKey(QString::fromLatin1(kKey), record("start"));
    EXPECT_TRUE(grabber->press(shortcut("d", K::commandModifier)));
    store(shortcut("e", K::commandModifier));
    EXPECT_FALSE(grabber->press(shortcut("d", K::commandModifier)));
    EXPECT_TRUE(grabber->press(shortcut("e", K::commandModifier)));
}

TEST_F(ShortcutBinderTest, ChangeFromAnotherThreadIsAppliedOnTheMainQueue)
{
    ShortcutBinder binder(&monitor, &defaults);
    binder.bindShortcutWithDefaultsKey(QString::fromLatin1(kKey), record("start"));
    std::thread writer([this] { store(shortcut("t", K::commandModifier)); });
    writer.join();
    EXPECT_TRUE(grabber->grabs.empty());
    scheduler->runUntilIdle();
    EXPECT_TRUE(grabber->press(shortcut("t", K::commandModifier)));
}

TEST_F(ShortcutBinderTest, DestroyedBinderReleasesItsGrabs)
{
    store(shortcut("t", K::commandModifier));
    {
        ShortcutBinder binder(&monitor, &defaults);
        binder.bindShortcutWithDefaultsKey(QString::fromLatin1(kKey), record("start"));
        EXPECT_EQ(grabber->grabs.size(), 1u);
    }
    EXPECT_TRUE(grabber->grabs.empty());
    store(shortcut("k", K::commandModifier));  // the dead binding's observer stays quiet
    EXPECT_TRUE(grabber->grabs.empty());
}

TEST(ShortcutMonitorTest, RefusesWhatWouldTakeKeysFromTypingAndRefusedGrabs)
{
    auto* grabber = new FakeGrabber;
    ShortcutMonitor monitor{std::unique_ptr<GlobalKeyGrabber>(grabber)};
    auto noop = [] {};
    EXPECT_FALSE(monitor.registerShortcut(shortcut("t", 0), noop));
    EXPECT_FALSE(monitor.registerShortcut(shortcut("T", K::shiftModifier), noop));
    EXPECT_FALSE(monitor.registerShortcut(shortcut(QStringLiteral("\r"), 0), noop));
    EXPECT_TRUE(monitor.registerShortcut(shortcut(QString(QChar(0xF704)), 0), noop));  // F1
    grabber->refuse = true;
    EXPECT_FALSE(monitor.registerShortcut(shortcut("t", K::commandModifier), noop));
    EXPECT_FALSE(monitor.isShortcutRegistered(shortcut("t", K::commandModifier)));
    EXPECT_EQ(monitor.registeredCount(), 1);
}

TEST(ShortcutMonitorTest, WithoutADisplayNothingIsGrabbedAndThatIsLoggedOnce)
{
    Kits::resetForTesting();
    std::vector<Log::Entry> entries;
    Log::setSinkForTesting([&](const Log::Entry& entry) { entries.push_back(entry); });
    // The test application has no X11 display.
    ShortcutMonitor& monitor = ShortcutMonitor::sharedMonitor();
    EXPECT_FALSE(monitor.grabber().isAvailable());
    EXPECT_FALSE(monitor.registerShortcut(shortcut("t", K::commandModifier), [] {}));
    EXPECT_FALSE(monitor.registerShortcut(shortcut("k", K::commandModifier), [] {}));
    Log::setSinkForTesting(nullptr);
    int unavailable = 0;
    for (const auto& entry : entries) unavailable += entry.message.contains(QStringLiteral("not available")) ? 1 : 0;
    EXPECT_EQ(unavailable, 1);
    Kits::resetForTesting();
}

// A validator like the Tracking pane's: Option shortcuts allowed, menu
// items never in the way.
class PaneValidator final : public ShortcutValidator {
public:
    PaneValidator() { setAllowAnyShortcutWithOptionModifier(true); }
    bool isShortcutAlreadyTakenInMenu(const KeyboardShortcut&, QString*) const override { return false; }
};

TEST(ShortcutValidatorTest, ModifierRulesAndTakenShortcuts)
{
    struct Case {
        KeyboardShortcut shortcut;
        bool valid;            // by the package's rules
        bool validWithOption;  // with Option shortcuts allowed
    } cases[] = {
        {shortcut("t", K::commandModifier), true, true},
        {shortcut("t", K::controlModifier | K::shiftModifier), true, true},
        {shortcut("t", K::optionModifier), false, true},
        {shortcut("t", K::optionModifier | K::shiftModifier), false, true},
        {shortcut("t", K::shiftModifier), false, false},
        {shortcut("t", 0), false, false},
        {shortcut(QString(QChar(0xF704)), 0), true, true},  // F1
        {shortcut(QString(QChar(0xF700)), 0), false, false},  // up arrow
        {shortcut("ab", K::commandModifier), false, false},
    };
    ShortcutValidator plain;
    PaneValidator pane;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut.keyEquivalent.toStdString() + " " + std::to_string(c.shortcut.modifierFlags));
        EXPECT_EQ(plain.isShortcutValid(c.shortcut), c.valid);
        EXPECT_EQ(pane.isShortcutValid(c.shortcut), c.validWithOption);
    }

    const auto menuItems = [] { return std::vector<KeyboardShortcut>{shortcut("Q", K::commandModifier)}; };
    plain.setMenuShortcutsProvider(menuItems);
    pane.setMenuShortcutsProvider(menuItems);
    QString why;
    EXPECT_FALSE(plain.validateShortcut(shortcut("q", K::commandModifier | K::shiftModifier), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(plain.validateShortcut(shortcut("q", K::commandModifier), &why));
    EXPECT_TRUE(why.isEmpty());
    EXPECT_TRUE(pane.validateShortcut(shortcut("q", K::commandModifier | K::shiftModifier), &why));

    pane.setSystemShortcutsProvider([] { return std::vector<KeyboardShortcut>{shortcut("l", K::commandModifier)}; });
    EXPECT_FALSE(pane.validateShortcut(shortcut("l", K::commandModifier), &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(X11KeysTest, KeyEquivalentsModifiersAndTypingKeys)
{
    struct Case {
        QString key;
        std::optional<std::uint32_t> keysym;
    } keys[] = {
        {QStringLiteral("t"), 0x74}, {QStringLiteral("T"), 0x74}, {QStringLiteral("1"), 0x31},
        {QStringLiteral(" "), 0x20}, {QStringLiteral("\u00e9"), 0xE9}, {QStringLiteral("\u0436"), 0x01000436},
        {QStringLiteral("\r"), 0xFF0D}, {QStringLiteral("\x1b"), 0xFF1B},
        {QString(QChar(0xF704)), 0xFFBE},  // F1
        {QString(QChar(0xF70F)), 0xFFC9},  // F12
        {QString(QChar(0xF700)), 0xFF52},  // up arrow
        {QString(), std::nullopt}, {QStringLiteral("ab"), std::nullopt}, {QString(QChar(0xF7FF)), std::nullopt},
        {QString(QChar(0x01)), std::nullopt},
    };
    for (const Case& c : keys) EXPECT_EQ(X11Keys::keysymForKeyEquivalent(c.key), c.keysym) << c.key.toStdString();

    EXPECT_EQ(X11Keys::modifierMask(shortcut("t", K::commandModifier | K::optionModifier | K::capsLockModifier)),
              X11Keys::mod4Mask | X11Keys::mod1Mask);
    EXPECT_EQ(X11Keys::modifierMask(shortcut("T", K::controlModifier)), X11Keys::controlMask | X11Keys::shiftMask);
    EXPECT_TRUE(X11Keys::wouldStealTyping(shortcut("t", K::shiftModifier)));
    EXPECT_FALSE(X11Keys::wouldStealTyping(shortcut("t", K::controlModifier)));
    EXPECT_FALSE(X11Keys::wouldStealTyping(shortcut(QString(QChar(0xF705)), 0)));
}

}  // namespace
