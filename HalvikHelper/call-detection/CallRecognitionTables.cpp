#include "call-detection/CallRecognitionTables.h"

#include "call-detection/CallDetectionSettings.h"
#include "HalvikDatabase/ApplicationList.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "foundation/Text.h"

#include <QMap>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// ---- The built-in data ----

QList<CallRecognitionTables::FragmentAndService> CallRecognitionTables::builtInAppsForCallTracking()
{
    return {
        {QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")},
        {QStringLiteral("com.microsoft.teams"), QStringLiteral("Teams")},
        {QStringLiteral("com.microsoft.teams.helper"), QStringLiteral("Teams")},
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack")},
        {QStringLiteral("Jabber"), QStringLiteral("Jabber")},
        {QStringLiteral("jabber"), QStringLiteral("Jabber")},
        {QStringLiteral("com.webex.meetingmanager"), QStringLiteral("Webex")},
        {QStringLiteral("Cisco-Systems.Spark"), QStringLiteral("Webex")},
        {QStringLiteral("im.riot.app"), QStringLiteral("Element")},
        {QStringLiteral("com.logmein.GoToMeeting"), QStringLiteral("GoToMeeting")},
        {QStringLiteral("com.bluejeansnet.Blue"), QStringLiteral("BlueJeans")},
        {QStringLiteral("com.alibaba.DingTalkMac"), QStringLiteral("DingTalk")},
        {QStringLiteral("com.tencent.meeting"), QStringLiteral("TencentMeeting")},
        {QStringLiteral("ru.keepcoder.Telegram"), QStringLiteral("Telegram")},
        {QStringLiteral("com.tdesktop.Telegram"), QStringLiteral("Telegram")},
        {QStringLiteral("com.hnc.Discord"), QStringLiteral("Discord")},
        {QStringLiteral("WhatsApp"), QStringLiteral("WhatsApp")},
        {QStringLiteral("jp.naver.line.mac"), QStringLiteral("LINE")},
        {QStringLiteral("com.tencent.xinWeChat"), QStringLiteral("WeChat")},
        {QStringLiteral("com.ringcentral.glip"), QStringLiteral("RingCentral")},
        {QStringLiteral("com.ringcentral.ringcentralformac"), QStringLiteral("RingCentral")},
        {QStringLiteral("com.gather.Gather"), QStringLiteral("Gather")},
        {QStringLiteral("com.amazon.Amazon-Chime.helper"), QStringLiteral("Amazon Chime")},
    };
}

QStringList CallRecognitionTables::builtInDisabledIdentifiers()
{
    // Dictation, music and video players, audio and video editing, screen
    // recording, games, virtual machines and system services.
    return {
        QStringLiteral("com.apple.Spotlight"),
        QStringLiteral("com.apple.quicklook.QuickLookUIService"),
        QStringLiteral("com.macility.typinator2"),
        QStringLiteral("com.guidedways.TodoMac"),
        QStringLiteral("com.guidedways.TodoMac-marlune"),
        QStringLiteral("com.apple.dt.Xcode"),
        QStringLiteral("com.apple.preference.sound.remoteservice"),
        QStringLiteral("com.apple.preference.security.remoteservice"),
        QStringLiteral("WSG985FR47.net.telestream.screenflowhelper"),
        QStringLiteral("net.telestream.screenflowhelper"),
        QStringLiteral("com.electron.ava.helper"),
        QStringLiteral("com.stack.io.helper"),
        QStringLiteral("com.apple.MobileSMS"),
        QStringLiteral("com.macpaw.CleanMyMac"),
        QStringLiteral("com.macpaw.CleanMyMac-marlune"),
        QStringLiteral("com.smileonmymac.textexpander"),
        QStringLiteral("com.stairways.keyboardmaestro.engine"),
        QStringLiteral("com.loom.desktop.helper"),
        QStringLiteral("com.apple.loginwindow"),
        QStringLiteral("tw.ogdesign.eagle.helper"),
        QStringLiteral("com.runningwithcrayons.Alfred"),
        QStringLiteral("com.marlune.DesktopClient"),
        QStringLiteral("com.parallels.vm"),
        QStringLiteral("com.apple.Virtualization.VirtualMachine"),
        QStringLiteral("EKT6323JY3.com.guidedways.TodoMac.Helper"),
        QStringLiteral("com.descript.beachcube.helper"),
        QStringLiteral("com.bensoftware.SecuritySpy"),
        QStringLiteral("com.memoryvault.MemoryVault"),
        QStringLiteral("ai.limitless.desktop"),
        QStringLiteral("com.apple.controlcenter"),
        QStringLiteral("com.pilotmoon.DwellClick"),
        QStringLiteral("com.henrikruscon.Klack"),
        QStringLiteral("com.apple.Sound-Settings.extension"),
        QStringLiteral("com.atebits.Tweetie2"),
        QStringLiteral("com.3bitlab.AntiSleep"),
        QStringLiteral("Cisco-Systems.SparkHelper"),
        QStringLiteral("com.superduper.superwhisper"),
        QStringLiteral("com.superduper.superwhisper-marlune"),
        QStringLiteral("app.intellibar.macos"),
        QStringLiteral("com.electron.wispr-flow.helper"),
        QStringLiteral("com.readdle.SparkDesktop"),
        QStringLiteral("com.readdle.SparkDesktop-marlune"),
        QStringLiteral("com.goodsnooze.MacWhisper"),
        QStringLiteral("com.apple.VoiceMemos"),
        QStringLiteral("com.apple.QuickTimePlayerX"),
        QStringLiteral("com.colliderli.iina"),
        QStringLiteral("org.videolan.vlc"),
        QStringLiteral("com.apple.Music"),
        QStringLiteral("com.apple.iTunes"),
        QStringLiteral("com.spotify.client"),
        QStringLiteral("com.tidal.desktop.player"),
        QStringLiteral("com.anghami.anghami.helper"),
        QStringLiteral("com.bearisdriving.BGM.App"),
        QStringLiteral("com.movist.movist-marlune"),
        QStringLiteral("com.eltima.elmedia-marlune"),
        QStringLiteral("pl.growapps.Silenz-marlune"),
        QStringLiteral("pl.growapps.Silenz"),
        QStringLiteral("com.blizzard.starcraft2"),
        QStringLiteral("com.epicgames.EpicWebHelper"),
        QStringLiteral("com.nvidia.gfnpc.mall"),
        QStringLiteral("com.globaldelight.Boom3D"),
        QStringLiteral("com.globaldelight.Boom3DMAS"),
        QStringLiteral("com.globaldelight.Boom3D-marlune"),
        QStringLiteral("com.globaldelight.Boom2MAS"),
        QStringLiteral("com.globaldelight.Boom2"),
        QStringLiteral("ai.krisp.krispMac"),
        QStringLiteral("com.rogueamoeba.audiohijack3"),
        QStringLiteral("com.rogueamoeba.Airfoil"),
        QStringLiteral("com.rogueamoeba.arkaudiod"),
        QStringLiteral("com.reincubate.macos.cam"),
        QStringLiteral("com.elgato.WaveLink"),
        QStringLiteral("com.staticz.SoundControl"),
        QStringLiteral("com.roon.Roon"),
        QStringLiteral("com.apple.logic10"),
        QStringLiteral("com.ableton.live"),
        QStringLiteral("com.uaudio.luna"),
        QStringLiteral("com.cockos.reaper"),
        QStringLiteral("com.izotope.RX8"),
        QStringLiteral("com.apple.garageband10"),
        QStringLiteral("com.apple.mainstage3"),
        QStringLiteral("com.adobe.Audition"),
        QStringLiteral("com.apple.FinalCut"),
        QStringLiteral("com.apple.FinalCutTrial"),
        QStringLiteral("com.apple.iMovieApp"),
        QStringLiteral("com.avid.ProTools"),
        QStringLiteral("com.adobe.AfterEffects"),
        QStringLiteral("com.DSP-Q.DSP-Quattro"),
        QStringLiteral("net.sourceforge.supercollider"),
        QStringLiteral("com.twistedwave.TwistedWave"),
        QStringLiteral("com.cycling74.Max"),
        QStringLiteral("com.celemony.melodyne.standalone"),
        QStringLiteral("com.ocenaudio"),
        QStringLiteral("com.thecargocult.envyeditor"),
        QStringLiteral("org.audacityteam.audacity"),
        QStringLiteral("com.image-line.flstudio"),
        QStringLiteral("com.arobas-music.guitarpro6"),
        QStringLiteral("com.arobas-music.guitarpro7"),
        QStringLiteral("com.arobas-music.guitarpro8"),
        QStringLiteral("com.adobe.illustrator"),
        QStringLiteral("com.serato.seratodj"),
        QStringLiteral("com.native-instruments.Maschine"),
        QStringLiteral("com.native-instruments.Maschine 2"),
        QStringLiteral("com.imaginando.vs"),
        QStringLiteral("com.blackmagic-design.DaVinciResolve"),
        QStringLiteral("com.native-instruments.Traktor"),
        QStringLiteral("com.plugdata.plugdata"),
        QStringLiteral("WSG985FR47.net.telestream.screenflowhelper"),
        QStringLiteral("com.shinywhitebox.iShowU6"),
        QStringLiteral("com.shinywhitebox.iShowU-Instant"),
        QStringLiteral("com.shinywhitebox.iShowU-Studio-2"),
        QStringLiteral("com.shinywhitebox.SWBAudioApp"),
        QStringLiteral("com.obsproject.obs-studio"),
        QStringLiteral("com.timpler.screenstudio.helper"),
        QStringLiteral("com.getcleanshot.app-marlune"),
        QStringLiteral("com.loom.desktop"),
        QStringLiteral("app.mmhmm.hybrid.helper"),
        QStringLiteral("com.vpltd.FlatOut2as"),
        QStringLiteral("Project Zomboid"),
        QStringLiteral("org.ultrastardeluxe.ultrastardeluxe"),
    };
}

QStringList CallRecognitionTables::builtInVersionedDisabledIdentifiers()
{
    struct Range {
        const char* prefix;
        int first;
        int last;  // inclusive
    };
    static constexpr Range ranges[] = {
        {"com.ikmultimedia.AmpliTube", 4, 8},
        {"net.telestream.screenflow", 9, 15},
        {"com.adobe.PremierePro.", 10, 30},
        {"com.adobe.PremiereProBeta.", 10, 30},
        {"com.adobe.ame.application.", 10, 30},
        {"com.techsmith.camtasia", 2018, 2030},
        {"com.techsmith.snagit.capturehelper", 2018, 2030},
        {"com.makemusic.Finale", 20, 30},
    };
    QStringList identifiers;
    for (const Range& range : ranges) {
        for (int version = range.first; version <= range.last; ++version)
            identifiers << QString::fromLatin1(range.prefix) + QString::number(version);
    }
    return identifiers;
}

QString CallRecognitionTables::googleMeetHost() { return QStringLiteral("meet.google.com"); }
QString CallRecognitionTables::wherebyHost() { return QStringLiteral("whereby.com"); }

// ---- The tables as built for this process ----

namespace {

struct Tables {
    QList<CallRecognitionTables::FragmentAndService> appsForCallTracking;
    QSet<QString> disabled;
    QStringList webBrowsers;
};

struct Values {
    std::mutex mutex;
    std::shared_ptr<const Tables> tables;
    // Tables dropped by a reset stay alive, so references handed out
    // earlier never dangle.
    QList<std::shared_ptr<const Tables>> retired;
};

Values& values()
{
    static Values instance;  // the module's one set of built tables
    return instance;
}

// A preference array of strings; nothing for an absent value or one of
// another kind.
QStringList stringArray(const QString& key)
{
    return HelperPreferences::sharedInstance().getStringArray(key).value_or(QStringList{});
}

std::shared_ptr<const Tables> build()
{
    auto tables = std::make_shared<Tables>();

    QMap<QString, QString> services;
    for (const auto& [fragment, service] : CallRecognitionTables::builtInAppsForCallTracking())
        services.insert(fragment, service);
    for (const QString& entry : stringArray(CallDetectionKeys::extraAppsForCallTracking)) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() != 2) continue;
        services.insert(parts[0], parts[1]);
    }
    for (auto it = services.cbegin(); it != services.cend(); ++it) tables->appsForCallTracking.append({it.key(), it.value()});
    std::stable_sort(tables->appsForCallTracking.begin(), tables->appsForCallTracking.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

    for (const QString& identifier : CallRecognitionTables::builtInDisabledIdentifiers()) tables->disabled.insert(identifier);
    for (const QString& identifier : CallRecognitionTables::builtInVersionedDisabledIdentifiers()) tables->disabled.insert(identifier);
    for (const QString& identifier : stringArray(CallDetectionKeys::appsWithCallTrackingDisabled)) tables->disabled.insert(identifier);
    for (const QString& identifier : stringArray(CallDetectionKeys::appsWithCallTrackingEnabled)) tables->disabled.remove(identifier);

    tables->webBrowsers = ApplicationList::webBrowsing();
    tables->webBrowsers << QStringLiteral("com.apple.WebKit.GPU");
    return tables;
}

const Tables& tables()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (!v.tables) v.tables = build();
    return *v.tables;
}

}  // namespace

const QList<CallRecognitionTables::FragmentAndService>& CallRecognitionTables::appsForCallTracking()
{
    return tables().appsForCallTracking;
}

const QSet<QString>& CallRecognitionTables::appsWithCallTrackingDisabled()
{
    return tables().disabled;
}

const QStringList& CallRecognitionTables::webBrowserBundleIdentifiers()
{
    return tables().webBrowsers;
}

std::optional<QString> CallRecognitionTables::serviceForBundleIdentifier(const QString& bundleIdentifier)
{
    for (const auto& [fragment, service] : appsForCallTracking()) {
        if (Text::contains(bundleIdentifier, fragment)) return service;
    }
    return std::nullopt;
}

bool CallRecognitionTables::isCallTrackingDisabled(const QString& bundleIdentifier)
{
    if (appsWithCallTrackingDisabled().contains(bundleIdentifier)) return true;
    const QString lower = Text::lowercased(bundleIdentifier);
    return lower.startsWith(QLatin1String("com.steinberg")) || lower.startsWith(QLatin1String("net.steinberg"));
}

void CallRecognitionTables::resetForTesting()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (v.tables) v.retired.append(std::exchange(v.tables, nullptr));
}
