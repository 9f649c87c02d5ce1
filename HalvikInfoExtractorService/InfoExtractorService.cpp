#include "HalvikInfoExtractorService/InfoExtractorService.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"

#include "ActivityRecords/HVActivity.h"
#include "ActivityRecords/KeyedArchive.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "kits/CrashReporter.h"

#include <QCoreApplication>

#include <limits>

#include <unistd.h>

namespace {

const Log::Logger& serviceLog()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.HalvikHelper.InfoExtractorService"), QStringLiteral("Service"));
    return log;
}

}  // namespace

NSXPCInterface InfoExtractorService::exportedInterface()
{
    auto interface = NSXPCInterface::interfaceWithProtocol(InfoExtractorRequest::protocolName(), {InfoExtractorRequest::selector()});
    interface.setPayloadCheck([](const QByteArray& payload) { return HVActivityDetails::fromArchivedData(payload) != nullptr; });
    return interface;
}

void InfoExtractorService::getDetails(std::shared_ptr<HVActivityDetails> details, pid_t processIdentifier, DetailsReply reply)
{
    DispatchQueue::main().async([details = std::move(details), processIdentifier, reply = std::move(reply)] {
        // A pid of 0 or below names no application (and would mean "this
        // process" or "a process group" to the system's calls).
        const auto application =
            processIdentifier > 0 ? RunningApplication::runningApplicationWithProcessIdentifier(processIdentifier) : nullptr;
        if (!application) {
            reply(details);
            return;
        }
        auto activity = HVActivity::initWithRunningApplication(application, details);
        HVAppleScriptInfoExtractorRegistry::callInfoExtractorForActivity(*activity);
        reply(activity->details());
    });
}

void InfoExtractorService::handleInvocation(const QString& selector, const QByteArray& arguments, NSXPCReplyBlock reply)
{
    if (selector != InfoExtractorRequest::selector()) return;  // not in the interface: dropped unanswered
    auto request = InfoExtractorRequest::decode(arguments);
    if (!request) {
        // The payload check lets no such message through; should one come,
        // it goes unanswered (the client then keeps its record).
        serviceLog().error(QStringLiteral("request without a decodable record"));
        return;
    }
    getDetails(request->details, request->processIdentifier.value_or(0),
               [reply](std::shared_ptr<HVActivityDetails> details) { reply(details ? details->archivedData() : QByteArray()); });
}

bool ServiceDelegate::isAcceptablePeer(pid_t processIdentifier, uid_t effectiveUserIdentifier)
{
    return processIdentifier > 0 && effectiveUserIdentifier == ::geteuid();
}

bool ServiceDelegate::shouldAcceptNewConnection(NSXPCListener&, const std::shared_ptr<NSXPCConnection>& newConnection)
{
    if (!newConnection) return false;
    if (!isAcceptablePeer(newConnection->processIdentifier(), newConnection->effectiveUserIdentifier())) {
        serviceLog().error(QStringLiteral("refused a connection from pid %1, uid %2")
                               .arg(newConnection->processIdentifier())
                               .arg(newConnection->effectiveUserIdentifier()));
        return false;
    }
    newConnection->setExportedInterface(InfoExtractorService::exportedInterface());
    newConnection->setExportedObject(std::make_shared<InfoExtractorService>());
    newConnection->resume();
    return true;
}

namespace InfoExtractorServiceProcess {

bool crashReportingEnabled(const std::optional<QVariant>& storedValue)
{
    if (!storedValue || !storedValue->isValid()) return true;
    return PropertyList::booleanReading(*storedValue).value_or(true);  // no Boolean reading: not false
}

bool prepare()
{
    UserDefaults::standard().registerDefaults({{QStringLiteral("NSApplicationCrashOnExceptions"), true}});

    UserDefaults mainApplicationDefaults(mainApplicationDomain());
    if (!crashReportingEnabled(mainApplicationDefaults.objectForKey(crashReportingEnabledKey()))) return false;

    auto options = CrashReporterOptions::fromBuildConfiguration();
    if (const auto identifier = Bundle::main().bundleIdentifier(); identifier && !identifier->isEmpty())
        options.tags.insert(QStringLiteral("bundle_identifier"), *identifier);
    CrashReporterHooks hooks;
    // In the service's own process the rule finds "InfoExtractor" in the
    // path and stays disarmed.
    hooks.onInstall = [] { CrashHandler::armRelaunchForOwnExecutable(); };
    hooks.afterReport = &CrashHandler::relaunchAfterCrash;
    const bool started = CrashReporter::start(options, hooks);
    if (!started) serviceLog().error(QStringLiteral("the crash reporter could not be started"));
    return started;
}

int run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("HalvikInfoExtractorService"));
    Log::setEnabled(true);

    prepare();
    HVAppleScriptInfoExtractorRegistry::load();

    auto delegate = std::make_shared<ServiceDelegate>();
    auto listener = NSXPCListener::serviceListener();
    listener->setDelegate(delegate);
    listener->setFinishedHandler([] { QCoreApplication::quit(); });
    listener->resume();
    return app.exec();
}

}  // namespace InfoExtractorServiceProcess
