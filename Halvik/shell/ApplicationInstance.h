#pragma once

// One running main application per profile.
//
// The first process to start claims the profile: on the session bus it owns
// the name "info.kestrova.Halvik2.<scope>" and serves the application object
// at "/info/kestrova/Halvik2" (interface "info.kestrova.Halvik2.Application":
// GetURL(s), GetURLs(as), OpenFiles(as), Activate(), and the read-only
// properties titleOfCurrentSelection and linkToCurrentSelection). Without a
// bus it holds a lock file in the profile's runtime folder and listens on a
// socket there (folder and socket readable by the user only). Either way
// only processes of the same user are answered.
//
// A later process forwards what it was started with (URLs and files) to the
// first one and exits with status 0, without opening the database.
//
// Inputs are checked on both sides: URLs longer than 8192 characters are
// refused, files are absolute, cleaned paths (so "x.halviksbackup/" names the
// backup file "x.halviksbackup"), file URLs count as files, and a request
// carries at most 256 items.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// What a start asks the running application to do.
struct LaunchRequest {
    QStringList urls;
    QStringList files;
    // Arguments that were refused (over-long URLs), for the caller's message.
    QStringList refused;

    bool isEmpty() const { return urls.isEmpty() && files.isEmpty(); }

    // The URLs and files among `arguments` (options, starting with "-", and
    // their values are the caller's to take out first). Relative paths are
    // taken relative to `workingDirectory`.
    static LaunchRequest fromArguments(const QStringList& arguments, const QString& workingDirectory);

    static constexpr int maximumURLLength = 8192;
    static constexpr int maximumItems = 256;
    // Whether the URL text is acceptable from outside.
    static bool isAcceptableURL(const QString& url);
    // The absolute clean form of a file argument, or an empty text when it
    // cannot be one (relative on the receiving side, empty, too long).
    static QString cleanFilePath(const QString& path, const QString& workingDirectory);
};

class ApplicationInstance : public QObject {
    Q_OBJECT
public:
    // What the running application does with what reaches it. Each is called
    // on the main thread; unset ones drop their input.
    struct Handlers {
        std::function<void(const QStringList& urls)> openURLs;
        std::function<void(const QStringList& files)> openFiles;
        std::function<void()> activate;
        std::function<QString()> titleOfCurrentSelection;
        std::function<QString()> linkToCurrentSelection;
    };

    enum class Outcome {
        primary,    // this process now serves the profile
        forwarded,  // another one does; the request was handed to it
        failed,     // another one does, but it did not answer
    };

    // `connection`: the session bus to use (tests pass their own); a
    // disconnected one means the socket fallback.
    explicit ApplicationInstance(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~ApplicationInstance() override;

    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    // Claims the profile, or forwards `request` to the process holding it
    // (an empty request asks it to come to the front).
    Outcome claimOrForward(const LaunchRequest& request);

    // The bus name and object of this profile.
    static QString serviceName();
    static QString objectPath();
    static QString interfaceName();
    // The socket and lock file of the fallback.
    static QString socketPath();
    static QString lockFilePath();

    // How long a forwarding start waits for the running one (milliseconds).
    static constexpr int forwardTimeoutMilliseconds = 10000;

    bool isPrimary() const { return m_primary; }
    bool usesBus() const { return m_connection.isConnected(); }

    // Delivers a request as if it had arrived from outside (checked the
    // same way).
    void deliver(const QStringList& urls, const QStringList& files);

private:
    class BusObject;
    friend class BusObject;

    bool claimOnBus();
    Outcome forwardOnBus(const LaunchRequest& request);
    bool claimSocket();
    Outcome forwardOnSocket(const LaunchRequest& request);
    void serveSocketClient();
    QString property(const QString& name) const;

    QDBusConnection m_connection;
    Handlers m_handlers;
    bool m_primary = false;
    std::unique_ptr<BusObject> m_busObject;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
