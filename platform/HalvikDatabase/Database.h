#pragma once

// The database handle. `Database` reads; `PotentiallyMutableDatabase` also
// writes. Both share one SQLite file in WAL mode: a write connection used
// one write at a time, and a read connection for everything else, so the
// main application's reads never wait for the helper's writes (or the other
// way round) beyond SQLite's own short locks, which busy time-outs and
// retries absorb.

#include "HalvikDatabase/DatabaseError.h"
#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/HolderRelay.h"
#include "HalvikDatabase/Holders.h"
#include "HalvikDatabase/Sqlite.h"
#include "HalvikDatabase/UndoManager.h"
#include "HalvikDatabase/values/DateRange.h"
#include "HalvikDatabase/values/ItemDurations.h"

#include "foundation/Dispatch.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

class DatabaseMutator;

// Shows a write's or fetch's error to the user (a dialog in the programs, a
// recorder in tests). Called on the main thread.
using DatabaseErrorPresenter = std::function<void(const DatabaseError& error, const QString& file, int line)>;

namespace DatabaseErrorPresentation {
// The presenter of handles that have none of their own (default: logs).
void setDefaultPresenter(DatabaseErrorPresenter presenter);
DatabaseErrorPresenter defaultPresenter();
void resetForTesting();
}  // namespace DatabaseErrorPresentation

// What one commit changed of the recorded activities.
struct ActivitiesChange {
    bool appActivities = false;
    bool taskActivities = false;
    // The commit was another connection's (seen by the other-process check
    // or at the start of one of our writes).
    bool byOtherConnection = false;

    bool any() const { return appActivities || taskActivities; }
    friend bool operator==(const ActivitiesChange&, const ActivitiesChange&) = default;
};

// Which app activities a query reads.
struct AppActivityQuery {
    std::optional<Identifier<Device>> deviceID;
    bool includeDeleted = false;
    bool includePrivate = true;
};

// How appActivities() spreads a long read over several read connections.
struct ParallelReading {
    // Connections reading at once; 0: one per core, at most 8; 1: never in
    // parallel.
    int readers = 0;
    // Reads of fewer rows than this stay on the one read connection.
    int minimumRows = 20000;
};

class Database : public std::enable_shared_from_this<Database> {
public:
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The handle's own serial queue (asynchronous writes run there).
    const DispatchQueue& queue() const { return m_queue; }
    const QString& path() const { return m_path; }

    // Runs `body` with the read connection inside one read transaction (a
    // consistent snapshot). Thread-safe: reads are serialised on the
    // connection. Answers what `body` answers; its errors pass through.
    template <class F>
    auto read(F&& body) const -> std::invoke_result_t<F, sql::Connection&>
    {
        std::lock_guard lock(m_readMutex);
        sql::Transaction transaction(*m_readConnection, sql::Transaction::Kind::Deferred);
        if constexpr (std::is_void_v<std::invoke_result_t<F, sql::Connection&>>) {
            body(*m_readConnection);
            transaction.commit();
        } else {
            auto result = body(*m_readConnection);
            transaction.commit();
            return result;
        }
    }

    // MARK: Holders (current value replayed at subscription; new values on
    // the main thread after each commit that changed them)
    HolderRelay<CombinedProjectsHolder>& combinedProjectsHolder() const { return m_combinedProjectsHolder; }
    HolderRelay<FiltersHolder>& filtersHolder() const { return m_filtersHolder; }
    HolderRelay<DevicesHolder>& devicesHolder() const { return m_devicesHolder; }
    HolderRelay<TeamMembershipsHolder>& teamMembershipsHolder() const { return m_teamMembershipsHolder; }
    HolderRelay<ApplicationsHolder>& applicationsHolder() const { return m_applicationsHolder; }
    HolderRelay<IntegrationsHolder>& integrationsHolder() const { return m_integrationsHolder; }

    // MARK: Queries (throw DatabaseError)

    // App activities overlapping the range, by start date (then id), with
    // their applications. A long range is read in pieces on several read
    // connections at once, all from the same state of the activities (see
    // ParallelReading).
    std::vector<AppActivityWithStrings> appActivities(const DateRange& range, const AppActivityQuery& query = {}) const;
    // Time entries overlapping the range (a running timer overlaps
    // everything after its start), by start date; deleted ones left out.
    std::vector<TaskActivity> taskActivities(const DateRange& range) const;
    // App activities in the range whose window title, document title, path
    // or URL contains `text` (case-insensitive for ASCII letters; % and _ in
    // the text are literal).
    std::vector<AppActivityWithStrings> searchAppActivities(const QString& text, const DateRange& range) const;

    // Recorded time in the range (activities clipped to it) per project, with
    // the unassigned time, and per application. Whole UTC days and hours come
    // from the stored totals (kept in the same transaction as the rows),
    // partial hours at the edges from the rows; answers are cached until the
    // file changes.
    ItemDurations durationsByProject(const DateRange& range, std::optional<Identifier<Device>> deviceID = {}) const;
    ItemDurations durationsByApplication(const DateRange& range, std::optional<Identifier<Device>> deviceID = {}) const;
    // Forgets cached duration answers (they are also dropped on every
    // change, ours or another process's).
    void clearDurationCache() const;

    // One value per commit that changed app activities or time entries: after
    // our own commits, and when another connection's commits are noticed
    // (the other-process check, or the start of our next write). Delivered on
    // the main thread; time-entry changes also post
    // TaskActivity::DidChangePropertiesNotification there.
    rx::Observable<ActivitiesChange> activitiesDidChange() const { return m_activitiesDidChange; }

    // Re-reads every holder and publishes them.
    void reloadHolders();
    // Re-reads the holders another process changed since they were last
    // read, and publishes those (and announces changed activities); answers
    // whether anything had changed.
    bool reloadHoldersChangedElsewhere();
    // Calls reloadHoldersChangedElsewhere every `interval` seconds on the
    // handle's queue, for as long as the handle lives.
    void observeChangesFromOtherProcesses(double interval = 2.0);

protected:
    Database(const QString& path, std::unique_ptr<sql::Connection> readConnection,
             std::unique_ptr<sql::Connection> writeConnection);

    enum HolderKind : unsigned {
        projectsHolderKind = 1u << 0,
        filtersHolderKind = 1u << 1,
        devicesHolderKind = 1u << 2,
        membershipsHolderKind = 1u << 3,
        applicationsHolderKind = 1u << 4,
        integrationsHolderKind = 1u << 5,
        allHolderKinds = 0x3f,
    };
    struct HolderSnapshots {
        unsigned kinds = 0;
        std::uint64_t generation = 0;
        std::shared_ptr<const CombinedProjectsHolder> projects;
        std::shared_ptr<const FiltersHolder> filters;
        std::shared_ptr<const DevicesHolder> devices;
        std::shared_ptr<const TeamMembershipsHolder> memberships;
        std::shared_ptr<const ApplicationsHolder> applications;
        std::shared_ptr<const IntegrationsHolder> integrations;
    };
    // Reads the holders of `kinds` through `connection`.
    HolderSnapshots loadHolders(sql::Connection& connection, unsigned kinds);
    // Sets the relays: at once on the main thread, else queued to it (never
    // waiting for it). Older snapshots never replace newer ones.
    void publish(HolderSnapshots snapshots);

    // The activity change counters (app activities, time entries) as stored
    // now, read through `connection` inside the caller's transaction.
    static std::array<std::int64_t, 2> activityGenerations(sql::Connection& connection);
    // What moved between the counters last seen and `now`; remembers `now`.
    // Under m_writeMutex.
    ActivitiesChange takeActivityGenerations(const std::array<std::int64_t, 2>& now, bool byOtherConnection);
    // Sends the change on the main thread (at once there, else queued).
    void announce(const ActivitiesChange& change);

    QString m_path;
    DispatchQueue m_queue;
    mutable std::mutex m_readMutex;
    std::unique_ptr<sql::Connection> m_readConnection;
    // Writes, one at a time (PotentiallyMutableDatabase); also reads of the
    // holders right after a commit.
    mutable std::recursive_mutex m_writeMutex;
    std::unique_ptr<sql::Connection> m_writeConnection;

private:
    struct ActivityReadPlan;
    void applySnapshots(const HolderSnapshots& snapshots);
    // The parallel read of appActivities(); none when the pieces did not all
    // see the same state of the activities (a write came between them).
    std::optional<std::vector<AppActivityWithStrings>> readAppActivitiesInParallel(
        const ActivityReadPlan& plan, const std::shared_ptr<const ApplicationsHolder>& applications) const;
    ItemDurations durations(const DateRange& range, std::optional<Identifier<Device>> deviceID, bool byProject) const;

    mutable HolderRelay<CombinedProjectsHolder> m_combinedProjectsHolder;
    mutable HolderRelay<FiltersHolder> m_filtersHolder;
    mutable HolderRelay<DevicesHolder> m_devicesHolder;
    mutable HolderRelay<TeamMembershipsHolder> m_teamMembershipsHolder;
    mutable HolderRelay<ApplicationsHolder> m_applicationsHolder;
    mutable HolderRelay<IntegrationsHolder> m_integrationsHolder;

    std::mutex m_publishMutex;
    // The stored change counters as of the holders last loaded, per kind.
    std::int64_t m_loadedStoredGeneration[6] = {-1, -1, -1, -1, -1, -1};
    std::unique_ptr<DispatchSourceTimer> m_otherProcessTimer;
    // The activity counters as last seen (under m_writeMutex; -1: not yet).
    std::array<std::int64_t, 2> m_seenActivityGeneration = {-1, -1};
    rx::PublishSubject<ActivitiesChange> m_activitiesDidChange;
    std::uint64_t m_nextGeneration = 1;
    std::uint64_t m_publishedGeneration[6] = {0, 0, 0, 0, 0, 0};

    struct DurationCache;
    std::unique_ptr<DurationCache> m_durationCache;

    ParallelReading m_parallelReading;
    int m_busyTimeoutMilliseconds = 10000;
    // The further read connections of parallel reads (opened on first use;
    // one parallel read at a time).
    mutable std::mutex m_parallelMutex;
    mutable std::vector<std::unique_ptr<sql::Connection>> m_parallelConnections;

    friend class PotentiallyMutableDatabase;
    friend class DatabaseMutator;
};

class PotentiallyMutableDatabase : public Database {
public:
    using WriteBody = std::function<void(DatabaseMutator&)>;

    struct Configuration {
        // The database file; empty: defaultPath().
        QString path;
        // With an undo manager, user writes can be undone and redone.
        bool withUndoManager = true;
        // How long one statement waits for another connection's lock.
        int busyTimeoutMilliseconds = 10000;
        // The handle's own presenter (none: the default presenter).
        DatabaseErrorPresenter errorPresenter;
        ParallelReading parallelReading;
    };

    // Opens (creating and migrating as needed) the database and loads the
    // holders. Throws DatabaseError.
    static std::shared_ptr<PotentiallyMutableDatabase> open(Configuration configuration);
    static std::shared_ptr<PotentiallyMutableDatabase> open() { return open(Configuration{}); }
    // <data folder>/Halvik.sqlite
    static QString defaultPath();

    ~PotentiallyMutableDatabase() override;

    UndoManager* undoManager() const { return m_undoManager.get(); }
    void setErrorPresenter(DatabaseErrorPresenter presenter);

    // Runs `body` as one write (one transaction, permission checks inside
    // it): everything or nothing is applied. Publishes the changed holders:
    // before returning when called on the main thread, else queued to the
    // main thread. Registers the inverse with the undo manager. Throws.
    void mutate(const WriteBody& body);

    // mutate(), presenting its own error (on the main thread) and answering
    // whether the write succeeded, i.e. whether the caller may go on.
    bool mutateOrPresentError(const QString& file, int line, const WriteBody& with);
    // The same, later, on the handle's queue; no answer.
    void mutateAsynchronouslyOrPresentError(const QString& file, int line, WriteBody with);

    // Runs `execute`; a DatabaseError it throws is presented and turned into
    // none. `execute` may answer a value or an optional value.
    template <class F>
    auto fetchOrPresentErrorAndReturnNil(const QString& file, int line, F&& execute)
    {
        using R = std::invoke_result_t<F>;
        using Answer = std::conditional_t<detailIsOptional<R>::value, R, std::optional<R>>;
        try {
            return Answer(execute());
        } catch (const DatabaseError& error) {
            presentError(error, file, line);
        } catch (const std::exception& error) {
            presentError(DatabaseError(DatabaseError::Kind::Storage, QString::fromUtf8(error.what())), file, line);
        }
        return Answer();
    }

    // Shows `error` through the presenter, on the main thread (queued when
    // called elsewhere).
    void presentError(const DatabaseError& error, const QString& file, int line);

private:
    template <class T>
    struct detailIsOptional : std::false_type {};
    template <class T>
    struct detailIsOptional<std::optional<T>> : std::true_type {};

    PotentiallyMutableDatabase(const QString& path, std::unique_ptr<sql::Connection> readConnection,
                               std::unique_ptr<sql::Connection> writeConnection, bool withUndoManager);

    // Applies a recorded change set (undo and redo).
    void applyChangeset(const QByteArray& changeset);
    void registerUndo(const QByteArray& changeset);

    std::unique_ptr<UndoManager> m_undoManager;
    DatabaseErrorPresenter m_errorPresenter;
    std::mutex m_presenterMutex;
    // Tables touched by the running write (from SQLite's update hook).
    unsigned m_touchedHolders = 0;

    friend class DatabaseMutator;
};
