#include "HalvikDatabase/Database.h"

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Rows.h"
#include "HalvikDatabase/Schema.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ParallelWork.h"
#include "foundation/Profile.h"

#include <QDir>
#include <QFileInfo>

// The system library is built with sessions; the header declares them only
// when asked.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.HalvikDatabase"), QStringLiteral("Database"));
    return log;
}

// MARK: Error presentation

struct PresentationState {
    std::mutex mutex;
    DatabaseErrorPresenter presenter;
};

PresentationState& presentationState()
{
    static PresentationState state;
    return state;
}

void logPresenter(const DatabaseError& error, const QString& file, int line)
{
    logger().error(QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(error.message()));
}

// Tables whose rows feed a holder.
unsigned holderKindsOfTable(const char* table)
{
    const QByteArray name(table);
    if (name == "project") return 1u << 0;
    if (name == "filter") return 1u << 1;
    if (name == "device") return 1u << 2;
    if (name == "team_membership") return (1u << 3) | (1u << 0);
    if (name == "application") return 1u << 4;
    if (name == "integration") return 1u << 5;
    return 0;
}

// Tables whose changes a write records for undo.
const char* const kUndoableTables[] = {"project",      "filter", "app_activity", "task_activity",
                                       "integration", "integration_project", "team_membership"};

constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

namespace DatabaseErrorPresentation {

void setDefaultPresenter(DatabaseErrorPresenter presenter)
{
    std::lock_guard lock(presentationState().mutex);
    presentationState().presenter = std::move(presenter);
}

DatabaseErrorPresenter defaultPresenter()
{
    std::lock_guard lock(presentationState().mutex);
    return presentationState().presenter ? presentationState().presenter : DatabaseErrorPresenter(logPresenter);
}

void resetForTesting()
{
    setDefaultPresenter(nullptr);
}

}  // namespace DatabaseErrorPresentation

// MARK: - Database

struct Database::DurationCache {
    using Key = std::tuple<double, double, qint64, bool>;
    std::map<Key, ItemDurations> entries;
    std::int64_t dataVersion = -1;
};

Database::Database(const QString& path, std::unique_ptr<sql::Connection> readConnection,
                   std::unique_ptr<sql::Connection> writeConnection)
    : m_path(path),
      m_queue(QStringLiteral("info.kestrova.HalvikDatabase.database"), QualityOfService::UserInitiated),
      m_readConnection(std::move(readConnection)),
      m_writeConnection(std::move(writeConnection)),
      m_durationCache(std::make_unique<DurationCache>())
{
}

Database::~Database() = default;

Database::HolderSnapshots Database::loadHolders(sql::Connection& c, unsigned kinds)
{
    HolderSnapshots s;
    s.kinds = kinds;
    if (kinds & (projectsHolderKind | membershipsHolderKind)) {
        std::vector<TeamMembership> memberships;
        {
            auto st = c.prepare("SELECT " HDB_MEMBERSHIP_COLUMNS " FROM team_membership ORDER BY team_membership.id");
            while (st.step()) memberships.push_back(rows::membership(st));
        }
        if (kinds & membershipsHolderKind) {
            auto holder = std::make_shared<TeamMembershipsHolder>();
            for (const auto& m : memberships) {
                holder->membershipsByID[m.id] = m;
                if (m.isActive) holder->activeTeamMemberships.push_back(m);
            }
            s.memberships = holder;
        }
        if (kinds & projectsHolderKind) {
            std::vector<Project> projects;
            auto st = c.prepare("SELECT " HDB_PROJECT_COLUMNS " FROM project WHERE project.deleted_at IS NULL");
            while (st.step()) projects.push_back(rows::project(st));
            s.projects = CombinedProjectsHolder::make(std::move(projects), memberships);
        }
    }
    if (kinds & filtersHolderKind) {
        std::vector<Filter> filters;
        auto st = c.prepare("SELECT " HDB_FILTER_COLUMNS " FROM filter WHERE filter.deleted_at IS NULL");
        while (st.step()) filters.push_back(rows::filter(st));
        s.filters = FiltersHolder::make(std::move(filters));
    }
    if (kinds & devicesHolderKind) {
        auto holder = std::make_shared<DevicesHolder>();
        auto st = c.prepare("SELECT id, global_id, name, is_current FROM device");
        while (st.step()) {
            Device d{Identifier<Device>(st.int64(0)), st.text(1), st.text(2), st.int64(3) != 0};
            holder->devicesByGlobalID[d.globalID] = d;
            holder->devicesByID[d.id] = d;
            if (d.isCurrent) holder->currentDevice = d;
        }
        s.devices = holder;
    }
    if (kinds & applicationsHolderKind) {
        auto holder = std::make_shared<ApplicationsHolder>();
        auto st = c.prepare("SELECT " HDB_APPLICATION_COLUMNS " FROM application");
        while (st.step()) {
            auto a = std::make_shared<const Application>(rows::application(st));
            holder->applicationsByID[a->id] = a;
        }
        s.applications = holder;
    }
    if (kinds & integrationsHolderKind) {
        auto holder = std::make_shared<IntegrationsHolder>();
        auto st = c.prepare("SELECT " HDB_INTEGRATION_COLUMNS " FROM integration WHERE integration.deleted_at IS NULL");
        while (st.step()) {
            Integration i = rows::integration(st);
            (i.isListed ? holder->integrationsByID : holder->otherIntegrationsByID)[i.id] = i;
        }
        s.integrations = holder;
    }
    {
        // The counters of what was just read (same transaction).
        auto st = c.prepare("SELECT kind, generation FROM holder_generation");
        std::lock_guard lock(m_publishMutex);
        while (st.step()) {
            const qint64 kind = st.int64(0);
            if (kind >= 0 && kind < 6 && (kinds & (1u << kind))) m_loadedStoredGeneration[kind] = st.int64(1);
        }
        s.generation = m_nextGeneration++;
    }
    return s;
}

bool Database::reloadHoldersChangedElsewhere()
{
    unsigned changed = 0;
    HolderSnapshots snapshots;
    ActivitiesChange activities;
    {
        std::lock_guard lock(m_writeMutex);
        sql::Transaction transaction(*m_writeConnection, sql::Transaction::Kind::Deferred);
        {
            auto st = m_writeConnection->prepare("SELECT kind, generation FROM holder_generation");
            std::lock_guard publishLock(m_publishMutex);
            while (st.step()) {
                const qint64 kind = st.int64(0);
                if (kind >= 0 && kind < 6 && st.int64(1) != m_loadedStoredGeneration[kind]) changed |= 1u << kind;
            }
        }
        if (changed) snapshots = loadHolders(*m_writeConnection, changed);
        activities = takeActivityGenerations(activityGenerations(*m_writeConnection), true);
        transaction.commit();
    }
    if (changed) publish(std::move(snapshots));
    announce(activities);
    return changed || activities.any();
}

std::array<std::int64_t, 2> Database::activityGenerations(sql::Connection& connection)
{
    std::array<std::int64_t, 2> result = {-1, -1};
    auto st = connection.prepare("SELECT kind, generation FROM holder_generation WHERE kind IN (6, 7)");
    while (st.step()) result[size_t(st.int64(0) - 6)] = st.int64(1);
    return result;
}

ActivitiesChange Database::takeActivityGenerations(const std::array<std::int64_t, 2>& now, bool byOtherConnection)
{
    ActivitiesChange change;
    change.byOtherConnection = byOtherConnection;
    // Before the first look there is nothing to compare with.
    if (m_seenActivityGeneration[0] >= 0) change.appActivities = now[0] != m_seenActivityGeneration[0];
    if (m_seenActivityGeneration[1] >= 0) change.taskActivities = now[1] != m_seenActivityGeneration[1];
    m_seenActivityGeneration = now;
    return change;
}

void Database::announce(const ActivitiesChange& change)
{
    if (!change.any()) return;
    auto deliver = [](Database& db, const ActivitiesChange& c) {
        db.m_activitiesDidChange.onNext(c);
        if (c.taskActivities) NotificationCenter::defaultCenter().post(TaskActivity::DidChangePropertiesNotification);
    };
    if (DispatchQueue::isMainQueue()) {
        deliver(*this, change);
        return;
    }
    std::weak_ptr<Database> weak = weak_from_this();
    DispatchQueue::main().async([weak, change, deliver] {
        if (auto db = weak.lock()) deliver(*db, change);
    });
}

void Database::observeChangesFromOtherProcesses(double interval)
{
    m_otherProcessTimer = DispatchSourceTimer::make(m_queue);
    std::weak_ptr<Database> weak = weak_from_this();
    m_otherProcessTimer->setEventHandler([weak] {
        auto db = weak.lock();
        if (!db) return;
        try {
            db->reloadHoldersChangedElsewhere();
        } catch (const DatabaseError&) {
            // Tried again at the next tick.
        }
    });
    m_otherProcessTimer->schedule(interval, interval);
    m_otherProcessTimer->resume();
}

void Database::applySnapshots(const HolderSnapshots& s)
{
    // Each relay takes a snapshot only when it is newer than the one it
    // shows (a queued older publication may arrive after a newer one).
    auto newer = [&](int slot) {
        std::lock_guard lock(m_publishMutex);
        if (m_publishedGeneration[slot] >= s.generation) return false;
        m_publishedGeneration[slot] = s.generation;
        return true;
    };
    if ((s.kinds & membershipsHolderKind) && newer(3)) m_teamMembershipsHolder.accept(s.memberships);
    if ((s.kinds & projectsHolderKind) && newer(0)) m_combinedProjectsHolder.accept(s.projects);
    if ((s.kinds & filtersHolderKind) && newer(1)) m_filtersHolder.accept(s.filters);
    if ((s.kinds & devicesHolderKind) && newer(2)) m_devicesHolder.accept(s.devices);
    if ((s.kinds & applicationsHolderKind) && newer(4)) m_applicationsHolder.accept(s.applications);
    if ((s.kinds & integrationsHolderKind) && newer(5)) m_integrationsHolder.accept(s.integrations);
}

void Database::publish(HolderSnapshots snapshots)
{
    if (!snapshots.kinds) return;
    if (DispatchQueue::isMainQueue()) {
        applySnapshots(snapshots);
        return;
    }
    std::weak_ptr<Database> weak = weak_from_this();
    DispatchQueue::main().async([weak, snapshots = std::move(snapshots)] {
        if (auto db = weak.lock()) db->applySnapshots(snapshots);
    });
}

void Database::reloadHolders()
{
    HolderSnapshots snapshots;
    {
        std::lock_guard lock(m_writeMutex);
        sql::Transaction transaction(*m_writeConnection, sql::Transaction::Kind::Deferred);
        snapshots = loadHolders(*m_writeConnection, allHolderKinds);
        transaction.commit();
    }
    publish(std::move(snapshots));
}

// MARK: Queries: app activities of a range

namespace {

// The change counters a read of app activities depends on: the applications
// (kind 4) and the app activities (kind 6). Equal counters: equal rows.
std::array<std::int64_t, 2> appActivityReadGenerations(sql::Connection& c)
{
    std::array<std::int64_t, 2> result = {-1, -1};
    auto st = c.prepare("SELECT kind, generation FROM holder_generation WHERE kind IN (4, 6)");
    while (st.step()) result[st.int64(0) == 4 ? 0 : 1] = st.int64(1);
    return result;
}

double longestAppActivity(sql::Connection& c)
{
    auto st = c.prepare("SELECT longest FROM app_activity_stats WHERE id = 1");
    return st.step() ? st.real(0) : 0;
}

// The activities starting in [from, to) (in [from, to] for the last piece of
// a read) that reach the range's start; `count` bounds their number (it
// leaves out the private and device conditions, which need the rows), and
// `offset` is their place in the result.
struct ActivityPiece {
    double from = 0;
    double to = 0;
    bool includesEnd = true;
    std::size_t count = 0;
    std::size_t offset = 0;
    std::size_t read = 0;
};

std::size_t countPiece(sql::Connection& c, const ActivityPiece& piece, double rangeStart, bool includeDeleted)
{
    auto st = piece.includesEnd ? c.prepare("SELECT COUNT(*) FROM app_activity "
                                            "WHERE start_date >= ?1 AND start_date <= ?2 AND end_date >= ?3 "
                                            "AND (?4 OR is_deleted = 0)")
                                : c.prepare("SELECT COUNT(*) FROM app_activity "
                                            "WHERE start_date >= ?1 AND start_date < ?2 AND end_date >= ?3 "
                                            "AND (?4 OR is_deleted = 0)");
    st.bind(1, piece.from).bind(2, piece.to).bind(3, rangeStart).bind(4, includeDeleted);
    return st.step() ? std::size_t(std::max<int64_t>(0, st.int64(0))) : 0;
}

// At least `limit` rows in the range (a count that stops there)?
bool hasAtLeast(sql::Connection& c, double from, double to, double rangeStart, bool includeDeleted, int limit)
{
    auto st = c.prepare("SELECT COUNT(*) FROM (SELECT 1 FROM app_activity "
                        "WHERE start_date >= ?1 AND start_date <= ?2 AND end_date >= ?3 "
                        "AND (?4 OR is_deleted = 0) LIMIT ?5)");
    st.bind(1, from).bind(2, to).bind(3, rangeStart).bind(4, includeDeleted).bind(5, limit);
    return st.step() && st.int64(0) >= limit;
}

// The applications of one reader's rows, by id: the holder's, else (added
// by another process since the holder was loaded) read once each. Each
// reader's rows share one handle per application of their own, so readers
// running at once do not all count references on the holder's.
class ApplicationLookup {
public:
    ApplicationLookup(sql::Connection& c, std::shared_ptr<const ApplicationsHolder> applications)
        : m_connection(c), m_applications(std::move(applications))
    {
    }

    const std::shared_ptr<const Application>& application(Identifier<Application> id)
    {
        const auto found = m_byID.find(id.rawValue);
        if (found != m_byID.end()) return found->second;
        std::shared_ptr<const Application> application = m_applications ? m_applications->application(id) : nullptr;
        if (!application) {
            auto st = m_connection.prepare("SELECT " HDB_APPLICATION_COLUMNS " FROM application WHERE id = ?1");
            st.bind(1, id.rawValue);
            if (st.step()) application = std::make_shared<const Application>(rows::application(st));
        }
        std::shared_ptr<const Application> own;
        if (application) {
            auto owner = std::make_shared<std::shared_ptr<const Application>>(std::move(application));
            own = std::shared_ptr<const Application>(owner, owner->get());
        }
        return m_byID.emplace(id.rawValue, std::move(own)).first->second;
    }

private:
    sql::Connection& m_connection;
    std::shared_ptr<const ApplicationsHolder> m_applications;
    std::unordered_map<qint64, std::shared_ptr<const Application>> m_byID;
};

// Reads the piece's rows into out[0, piece.count) and answers how many there
// were. The rows come in the index's order (by start date, then end date);
// rows with equal start dates are put in the order of their ids here, which
// spares SQLite a sort of every row.
std::size_t readPiece(sql::Connection& c, const ActivityPiece& piece, double rangeStart, const AppActivityQuery& query,
                      AppActivityWithStrings* out, rows::TextInterner& texts, ApplicationLookup& applications)
{
    auto st = piece.includesEnd
                  ? c.prepare("SELECT " HDB_APP_ACTIVITY_COLUMNS " FROM app_activity "
                              "WHERE start_date >= ?1 AND start_date <= ?2 AND end_date >= ?3 "
                              "AND (?4 OR is_deleted = 0) AND (?5 OR is_private = 0) "
                              "AND (?6 IS NULL OR device_id = ?6) ORDER BY start_date")
                  : c.prepare("SELECT " HDB_APP_ACTIVITY_COLUMNS " FROM app_activity "
                              "WHERE start_date >= ?1 AND start_date < ?2 AND end_date >= ?3 "
                              "AND (?4 OR is_deleted = 0) AND (?5 OR is_private = 0) "
                              "AND (?6 IS NULL OR device_id = ?6) ORDER BY start_date");
    st.bind(1, piece.from).bind(2, piece.to).bind(3, rangeStart);
    st.bind(4, query.includeDeleted).bind(5, query.includePrivate).bind(6, rows::raw(query.deviceID));
    std::size_t n = 0;
    while (st.step()) {
        // The count was taken in the same transaction: more rows cannot be.
        if (n == piece.count)
            throw DatabaseError(DatabaseError::Kind::Storage, QStringLiteral("The activities changed while being read."));
        AppActivityWithStrings& a = out[n++];
        rows::readAppActivity(st, a, 0, &texts);
        a.application = applications.application(a.applicationID);
    }
    const auto byID = [](const AppActivityWithStrings& x, const AppActivityWithStrings& y) {
        return x.id.rawValue < y.id.rawValue;
    };
    for (std::size_t i = 1; i < n;) {
        if (out[i].startDate != out[i - 1].startDate) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && out[end].startDate == out[i - 1].startDate) ++end;
        std::sort(out + (i - 1), out + end, byID);
        i = end;
    }
    return n;
}

// Rows the bound counted but the query left out (private ones, other
// devices'): give a large unused part back.
void trimAppActivities(std::vector<AppActivityWithStrings>& result, std::size_t size)
{
    result.resize(size);
    if (result.capacity() - result.size() > result.size() / 4 + 64) result.shrink_to_fit();
}

// From this many rows a read on several connections gives back what its
// readers freed.
constexpr std::size_t largeReadRows = 100000;

}  // namespace

struct Database::ActivityReadPlan {
    double lowest = 0;      // the earliest start of an activity reaching the range
    double highest = 0;     // the latest start (inclusive)
    double rangeStart = 0;  // an activity reaches the range when it ends at or after this
    AppActivityQuery query;
    std::array<std::int64_t, 2> generations = {-1, -1};
    bool parallel = false;
    int readers = 1;
};

std::vector<AppActivityWithStrings> Database::appActivities(const DateRange& range, const AppActivityQuery& query) const
{
    auto applications = m_applicationsHolder.value();
    int readers = m_parallelReading.readers;
    if (readers <= 0) readers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    ActivityReadPlan plan;
    plan.query = query;
    plan.rangeStart = range.start();
    plan.highest = range.end();
    plan.readers = readers;
    const auto makePlan = [&](sql::Connection& c) {
        plan.lowest = range.start() - longestAppActivity(c);
        plan.generations = appActivityReadGenerations(c);
        plan.parallel = readers > 1 && plan.lowest < plan.highest &&
                        hasAtLeast(c, plan.lowest, plan.highest, plan.rangeStart, query.includeDeleted,
                                   std::max(1, m_parallelReading.minimumRows));
    };
    if (readers > 1) {
        // A write between the pieces' transactions makes them disagree:
        // then they are read again (and at last on one connection).
        for (int attempt = 0; attempt < 3; ++attempt) {
            read(makePlan);
            if (!plan.parallel) break;
            if (auto result = readAppActivitiesInParallel(plan, applications)) return std::move(*result);
        }
    }
    return read([&](sql::Connection& c) {
        ActivityPiece whole;
        whole.from = range.start() - longestAppActivity(c);
        whole.to = range.end();
        // Made at its size once (growing it would hold a year's rows twice
        // for a moment and leave up to half of it unused).
        whole.count = countPiece(c, whole, range.start(), query.includeDeleted);
        std::vector<AppActivityWithStrings> result(whole.count);
        rows::TextInterner texts;
        ApplicationLookup lookup(c, applications);
        trimAppActivities(result, readPiece(c, whole, range.start(), query, result.data(), texts, lookup));
        return result;
    });
}

std::optional<std::vector<AppActivityWithStrings>> Database::readAppActivitiesInParallel(
    const ActivityReadPlan& plan, const std::shared_ptr<const ApplicationsHolder>& applications) const
{
    std::lock_guard lock(m_parallelMutex);
    const int readers = plan.readers;
    try {
        while (int(m_parallelConnections.size()) < readers) {
            auto c = sql::Connection::open(m_path, sql::Connection::Mode::ReadWrite, m_busyTimeoutMilliseconds);
            c->execute("PRAGMA query_only = ON");
            // Each streams through its pieces once: a small page cache
            // (1 MiB, the upper index levels) serves it as well as a large one.
            c->execute("PRAGMA cache_size = -1024");
            m_parallelConnections.push_back(std::move(c));
        }
    } catch (const DatabaseError& error) {
        logger().error(QStringLiteral("Could not open a further read connection: %1").arg(error.message()));
        return std::nullopt;
    }

    // Pieces of equal length, several per reader, taken in turn by whichever
    // reader is free, so uneven pieces (weekends, holidays) even out.
    const std::size_t pieceCount = std::size_t(readers) * 4;
    std::vector<ActivityPiece> pieces(pieceCount);
    const double step = (plan.highest - plan.lowest) / double(pieceCount);
    for (std::size_t k = 0; k < pieceCount; ++k) {
        pieces[k].from = k == 0 ? plan.lowest : pieces[k - 1].to;
        pieces[k].to = k + 1 == pieceCount ? plan.highest : plan.lowest + step * double(k + 1);
        pieces[k].includesEnd = k + 1 == pieceCount;
    }

    std::vector<AppActivityWithStrings> result;
    std::atomic<std::size_t> nextCount{0};
    std::atomic<std::size_t> nextTouch{0};
    std::atomic<std::size_t> nextRead{0};
    std::atomic<bool> stale{false};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    const auto fail = [&](std::exception_ptr e) {
        std::lock_guard errorLock(errorMutex);
        if (!error) error = e;
        failed = true;
    };
    const auto going = [&] { return !failed && !stale; };
    // After the counts: each piece's place, and room for all of them (not
    // yet written to).
    std::size_t total = 0;
    const auto placePieces = [&]() noexcept {
        if (!going()) return;
        for (auto& piece : pieces) {
            piece.offset = total;
            total += piece.count;
        }
        try {
            result.reserve(total);
        } catch (...) {
            fail(std::current_exception());
        }
    };
    // After each reader touched its pieces' memory (so that its pages are
    // made by all readers at once, not by one): the rows, all empty.
    const auto makeRows = [&]() noexcept {
        if (!going()) return;
        try {
            result.resize(total);
        } catch (...) {
            fail(std::current_exception());
        }
    };
    std::barrier counted(readers, placePieces);
    std::barrier touched(readers, makeRows);

    const auto work = [&](int reader) {
        sql::Connection& c = *m_parallelConnections[std::size_t(reader)];
        std::optional<sql::Transaction> transaction;
        try {
            transaction.emplace(c, sql::Transaction::Kind::Deferred);
            if (appActivityReadGenerations(c) != plan.generations) stale = true;
            while (going()) {
                const std::size_t k = nextCount++;
                if (k >= pieceCount) break;
                pieces[k].count = countPiece(c, pieces[k], plan.rangeStart, plan.query.includeDeleted);
            }
        } catch (...) {
            fail(std::current_exception());
        }
        counted.arrive_and_wait();
        if (going()) {
            std::byte* storage = reinterpret_cast<std::byte*>(result.data());
            for (std::size_t k = nextTouch++; k < pieceCount; k = nextTouch++)
                if (pieces[k].count > 0)
                    std::memset(storage + pieces[k].offset * sizeof(AppActivityWithStrings), 0,
                                pieces[k].count * sizeof(AppActivityWithStrings));
        }
        touched.arrive_and_wait();
        try {
            if (going()) {
                rows::TextInterner texts;
                ApplicationLookup lookup(c, applications);
                while (going()) {
                    const std::size_t k = nextRead++;
                    if (k >= pieceCount) break;
                    pieces[k].read = readPiece(c, pieces[k], plan.rangeStart, plan.query,
                                               result.data() + pieces[k].offset, texts, lookup);
                }
            }
            if (transaction) transaction->commit();
        } catch (...) {
            fail(std::current_exception());
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(std::size_t(readers - 1));
    for (int reader = 1; reader < readers; ++reader) {
        try {
            threads.emplace_back(work, reader);
        } catch (...) {
            // A reader that could not start: the others go on without it
            // (and give up).
            fail(std::current_exception());
            for (int missing = reader; missing < readers; ++missing) {
                counted.arrive_and_drop();
                touched.arrive_and_drop();
            }
            break;
        }
    }
    work(0);
    for (auto& thread : threads) thread.join();

    if (error) std::rethrow_exception(error);
    if (stale) return std::nullopt;
    // Close the gaps the left-out rows left (pieces are in time order).
    std::size_t size = 0;
    for (const auto& piece : pieces) {
        if (piece.offset != size)
            std::move(result.begin() + std::ptrdiff_t(piece.offset),
                      result.begin() + std::ptrdiff_t(piece.offset + piece.read), result.begin() + std::ptrdiff_t(size));
        size += piece.read;
    }
    trimAppActivities(result, size);
    if (size >= largeReadRows) {
        // The readers' page caches, and what their threads freed in heaps
        // of their own: after months of rows, tens of megabytes the process
        // would keep.
        for (const auto& c : m_parallelConnections) sqlite3_db_release_memory(c->handle());
        ParallelWork::returnFreedMemoryInBackground();
    }
    return result;
}

std::vector<TaskActivity> Database::taskActivities(const DateRange& range) const
{
    return read([&](sql::Connection& c) {
        auto st = c.prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity "
                            "WHERE deleted_at IS NULL AND start_date <= ?2 AND (end_date IS NULL OR end_date >= ?1) "
                            "ORDER BY start_date, id");
        st.bind(1, range.start()).bind(2, range.end());
        std::vector<TaskActivity> result;
        rows::TextInterner texts;
        while (st.step()) result.push_back(rows::taskActivity(st, 0, &texts));
        return result;
    });
}

std::vector<AppActivityWithStrings> Database::searchAppActivities(const QString& text, const DateRange& range) const
{
    if (text.isEmpty()) return {};
    const QString pattern = QLatin1Char('%') + sql::escapeLikePattern(text) + QLatin1Char('%');
    auto applications = m_applicationsHolder.value();
    return read([&](sql::Connection& c) {
        auto st = c.prepare("SELECT " HDB_APP_ACTIVITY_COLUMNS " FROM app_activity "
                            "WHERE start_date <= ?2 AND end_date >= ?1 AND is_deleted = 0 AND ("
                            "window_title LIKE ?3 ESCAPE '\\' OR document_title LIKE ?3 ESCAPE '\\' OR "
                            "document_path LIKE ?3 ESCAPE '\\' OR url LIKE ?3 ESCAPE '\\') ORDER BY start_date, id");
        st.bind(1, range.start()).bind(2, range.end()).bind(3, pattern);
        std::vector<AppActivityWithStrings> result;
        rows::TextInterner texts;
        while (st.step()) {
            AppActivityWithStrings a;
            static_cast<AppActivity&>(a) = rows::appActivity(st, 0, &texts);
            if (applications) a.application = applications->application(a.applicationID);
            result.push_back(std::move(a));
        }
        return result;
    });
}

ItemDurations Database::durationsByProject(const DateRange& range, std::optional<Identifier<Device>> deviceID) const
{
    return durations(range, deviceID, true);
}

ItemDurations Database::durationsByApplication(const DateRange& range, std::optional<Identifier<Device>> deviceID) const
{
    return durations(range, deviceID, false);
}

void Database::clearDurationCache() const
{
    std::lock_guard lock(m_readMutex);
    m_durationCache->entries.clear();
}

ItemDurations Database::durations(const DateRange& range, std::optional<Identifier<Device>> deviceID, bool byProject) const
{
    if (!range.isValid() || range.isEmpty()) return ItemDurations();
    const double a = range.start();
    const double b = range.end();
    const DurationCache::Key key{a, b, deviceID ? deviceID->rawValue : -1, byProject};
    return read([&](sql::Connection& c) {
        // Any commit by any connection changes the read connection's
        // data_version; then the cached answers are stale.
        {
            auto version = c.prepare("PRAGMA data_version");
            const std::int64_t current = version.step() ? version.int64(0) : -1;
            if (current != m_durationCache->dataVersion) {
                m_durationCache->entries.clear();
                m_durationCache->dataVersion = current;
            }
        }
        if (auto it = m_durationCache->entries.find(key); it != m_durationCache->entries.end()) return it->second;

        std::map<qint64, double> sums;  // key 0: unassigned (projects only)
        const qint64 device = deviceID ? deviceID->rawValue : 0;
        const bool anyDevice = !deviceID;
        auto addRows = [&](double from, double to) {
            if (to <= from) return;
            double longest = 0;
            {
                auto st = c.prepare("SELECT longest FROM app_activity_stats WHERE id = 1");
                if (st.step()) longest = st.real(0);
            }
            auto st = byProject
                          ? c.prepare("SELECT IFNULL(project_id, 0), SUM(MIN(end_date, ?2) - MAX(start_date, ?1)) "
                                      "FROM app_activity WHERE start_date >= ?3 AND start_date < ?2 AND end_date > ?1 "
                                      "AND is_deleted = 0 AND (?4 OR IFNULL(device_id, 0) = ?5) GROUP BY 1")
                          : c.prepare("SELECT application_id, SUM(MIN(end_date, ?2) - MAX(start_date, ?1)) "
                                      "FROM app_activity WHERE start_date >= ?3 AND start_date < ?2 AND end_date > ?1 "
                                      "AND is_deleted = 0 AND (?4 OR IFNULL(device_id, 0) = ?5) GROUP BY 1");
            st.bind(1, from).bind(2, to).bind(3, from - longest).bind(4, anyDevice).bind(5, device);
            while (st.step()) sums[st.int64(0)] += st.real(1);
        };
        // Whole UTC days from the day totals, whole hours at the edges from
        // the hour totals, the rest from the rows.
        auto addBuckets = [&](bool days, double from, double to) {
            const double seconds = days ? kSecondsPerDay : kSecondsPerHour;
            auto st = byProject ? (days ? c.prepare("SELECT item_id, SUM(duration) FROM project_day_total "
                                                    "WHERE bucket >= ?1 AND bucket < ?2 AND (?3 OR device_id = ?4) GROUP BY 1")
                                        : c.prepare("SELECT item_id, SUM(duration) FROM project_hour_total "
                                                    "WHERE bucket >= ?1 AND bucket < ?2 AND (?3 OR device_id = ?4) GROUP BY 1"))
                                : (days ? c.prepare("SELECT item_id, SUM(duration) FROM application_day_total "
                                                    "WHERE bucket >= ?1 AND bucket < ?2 AND (?3 OR device_id = ?4) GROUP BY 1")
                                        : c.prepare("SELECT item_id, SUM(duration) FROM application_hour_total "
                                                    "WHERE bucket >= ?1 AND bucket < ?2 AND (?3 OR device_id = ?4) GROUP BY 1"));
            st.bind(1, qint64(from / seconds)).bind(2, qint64(to / seconds)).bind(3, anyDevice).bind(4, device);
            while (st.step()) sums[st.int64(0)] += st.real(1);
        };
        auto addHours = [&](double from, double to) {
            if (to <= from) return;
            const double firstHour = std::ceil(from / kSecondsPerHour) * kSecondsPerHour;
            const double endHour = std::floor(to / kSecondsPerHour) * kSecondsPerHour;
            if (firstHour < endHour) {
                addBuckets(false, firstHour, endHour);
                addRows(from, firstHour);
                addRows(endHour, to);
            } else {
                addRows(from, to);
            }
        };
        const double firstDay = std::ceil(a / kSecondsPerDay) * kSecondsPerDay;
        const double endDay = std::floor(b / kSecondsPerDay) * kSecondsPerDay;
        if (firstDay < endDay) {
            addBuckets(true, firstDay, endDay);
            addHours(a, firstDay);
            addHours(endDay, b);
        } else {
            addHours(a, b);
        }

        std::map<qint64, double> concrete;
        double total = 0;
        std::optional<double> unassigned;
        for (const auto& [id, seconds] : sums) {
            if (seconds <= 1e-9) continue;  // sums of added and removed pieces
            total += seconds;
            if (byProject && id == 0) unassigned = seconds;
            else concrete[id] = seconds;
        }
        ItemDurations answer(std::move(concrete), total, unassigned);
        if (m_durationCache->entries.size() >= 64) m_durationCache->entries.clear();
        m_durationCache->entries.emplace(key, answer);
        return answer;
    });
}

// MARK: - PotentiallyMutableDatabase

namespace {

void updateHook(void* context, int, const char*, const char* table, sqlite3_int64)
{
    *static_cast<unsigned*>(context) |= holderKindsOfTable(table);
}

int abortOnConflict(void*, int, sqlite3_changeset_iter*)
{
    return SQLITE_CHANGESET_ABORT;
}

}  // namespace

QString PotentiallyMutableDatabase::defaultPath()
{
    return QDir(Profile::dataDirectory()).filePath(QStringLiteral("Halvik.sqlite"));
}

PotentiallyMutableDatabase::PotentiallyMutableDatabase(const QString& path, std::unique_ptr<sql::Connection> readConnection,
                                                       std::unique_ptr<sql::Connection> writeConnection,
                                                       bool withUndoManager)
    : Database(path, std::move(readConnection), std::move(writeConnection))
{
    if (withUndoManager) m_undoManager = std::make_unique<UndoManager>();
    sqlite3_update_hook(m_writeConnection->handle(), updateHook, &m_touchedHolders);
}

PotentiallyMutableDatabase::~PotentiallyMutableDatabase()
{
    sqlite3_update_hook(m_writeConnection->handle(), nullptr, nullptr);
}

std::shared_ptr<PotentiallyMutableDatabase> PotentiallyMutableDatabase::open(Configuration configuration)
{
    const QString path = configuration.path.isEmpty() ? defaultPath() : configuration.path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto writer = sql::Connection::open(path, sql::Connection::Mode::ReadWrite, configuration.busyTimeoutMilliseconds);
    schema::migrate(*writer);
    // The reader is a read-write connection restricted to queries, so it can
    // use the WAL index the writer created.
    auto reader = sql::Connection::open(path, sql::Connection::Mode::ReadWrite, configuration.busyTimeoutMilliseconds);
    reader->execute("PRAGMA query_only = ON");
    std::shared_ptr<PotentiallyMutableDatabase> db(
        new PotentiallyMutableDatabase(path, std::move(reader), std::move(writer), configuration.withUndoManager));
    db->m_errorPresenter = std::move(configuration.errorPresenter);
    db->m_parallelReading = configuration.parallelReading;
    db->m_busyTimeoutMilliseconds = configuration.busyTimeoutMilliseconds;
    HolderSnapshots snapshots;
    {
        std::lock_guard lock(db->m_writeMutex);
        sql::Transaction transaction(*db->m_writeConnection, sql::Transaction::Kind::Deferred);
        snapshots = db->loadHolders(*db->m_writeConnection, allHolderKinds);
        db->takeActivityGenerations(activityGenerations(*db->m_writeConnection), false);
        transaction.commit();
    }
    // Nobody observes yet: the first values are set at once on any thread.
    db->applySnapshots(snapshots);
    return db;
}

void PotentiallyMutableDatabase::setErrorPresenter(DatabaseErrorPresenter presenter)
{
    std::lock_guard lock(m_presenterMutex);
    m_errorPresenter = std::move(presenter);
}

void PotentiallyMutableDatabase::presentError(const DatabaseError& error, const QString& file, int line)
{
    DatabaseErrorPresenter presenter;
    {
        std::lock_guard lock(m_presenterMutex);
        presenter = m_errorPresenter;
    }
    if (!presenter) presenter = DatabaseErrorPresentation::defaultPresenter();
    if (DispatchQueue::isMainQueue()) {
        presenter(error, file, line);
    } else {
        DispatchQueue::main().async([presenter, error, file, line] { presenter(error, file, line); });
    }
}

void PotentiallyMutableDatabase::mutate(const WriteBody& body)
{
    std::unique_lock lock(m_writeMutex);
    sql::Connection& c = *m_writeConnection;
    if (c.inTransaction()) {
        // A write inside a write (same thread): part of the outer one.
        sql::Transaction nested(c);
        DatabaseMutator mutator(*this, c);
        body(mutator);
        nested.commit();
        return;
    }

    m_touchedHolders = 0;
    sql::Transaction transaction(c);
    // Counters that moved before our write began are another connection's.
    const auto before = activityGenerations(c);
    sqlite3_session* session = nullptr;
    const bool recordUndo = m_undoManager && m_undoManager->isUndoRegistrationEnabled();
    if (recordUndo) {
        if (sqlite3session_create(c.handle(), "main", &session) != SQLITE_OK) session = nullptr;
        for (const char* table : kUndoableTables)
            if (session) sqlite3session_attach(session, table);
    }
    struct SessionGuard {
        sqlite3_session*& s;
        ~SessionGuard()
        {
            if (s) sqlite3session_delete(s);
        }
    } sessionGuard{session};

    DatabaseMutator mutator(*this, c);
    body(mutator);

    QByteArray inverse;
    if (session && !mutator.isUndoDisabled() && !sqlite3session_isempty(session)) {
        int size = 0;
        void* changeset = nullptr;
        if (sqlite3session_changeset(session, &size, &changeset) == SQLITE_OK && size > 0) {
            int inverseSize = 0;
            void* inverted = nullptr;
            if (sqlite3changeset_invert(size, changeset, &inverseSize, &inverted) == SQLITE_OK)
                inverse = QByteArray(static_cast<const char*>(inverted), inverseSize);
            sqlite3_free(inverted);
        }
        sqlite3_free(changeset);
    }
    const auto after = activityGenerations(c);
    transaction.commit();
    const ActivitiesChange elsewhere = takeActivityGenerations(before, true);
    const ActivitiesChange ours = takeActivityGenerations(after, false);

    const unsigned touched = m_touchedHolders;
    m_touchedHolders = 0;
    HolderSnapshots snapshots;
    if (touched) {
        sql::Transaction readBack(c, sql::Transaction::Kind::Deferred);
        snapshots = loadHolders(c, touched);
        readBack.commit();
    }
    lock.unlock();
    publish(std::move(snapshots));
    announce(elsewhere);
    announce(ours);
    if (!inverse.isEmpty()) registerUndo(inverse);
}

void PotentiallyMutableDatabase::registerUndo(const QByteArray& changeset)
{
    if (!m_undoManager) return;
    std::weak_ptr<Database> weak = weak_from_this();
    m_undoManager->registerUndo([weak, changeset] {
        auto base = weak.lock();
        if (!base) return;
        auto db = std::static_pointer_cast<PotentiallyMutableDatabase>(base);
        db->mutateOrPresentError(QStringLiteral("HalvikDatabase/UndoManager"), 0,
                                 [&](DatabaseMutator&) { db->applyChangeset(changeset); });
    });
}

void PotentiallyMutableDatabase::applyChangeset(const QByteArray& changeset)
{
    QByteArray copy = changeset;
    const int rc = sqlite3changeset_apply(m_writeConnection->handle(), int(copy.size()), copy.data(), nullptr,
                                          abortOnConflict, nullptr);
    if (rc == SQLITE_ABORT) {
        throw DatabaseError(DatabaseError::Kind::Storage,
                            QStringLiteral("The change cannot be undone: the data changed in the meantime."));
    }
    if (rc != SQLITE_OK) m_writeConnection->fail(rc, "undo");
}

bool PotentiallyMutableDatabase::mutateOrPresentError(const QString& file, int line, const WriteBody& with)
{
    try {
        mutate(with);
        return true;
    } catch (const DatabaseError& error) {
        presentError(error, file, line);
    } catch (const std::exception& error) {
        presentError(DatabaseError(DatabaseError::Kind::Storage, QString::fromUtf8(error.what())), file, line);
    }
    return false;
}

void PotentiallyMutableDatabase::mutateAsynchronouslyOrPresentError(const QString& file, int line, WriteBody with)
{
    // The write holds the handle until it has run, so no write is lost.
    auto self = std::static_pointer_cast<PotentiallyMutableDatabase>(shared_from_this());
    m_queue.async([self, file, line, with = std::move(with)] { self->mutateOrPresentError(file, line, with); });
}
