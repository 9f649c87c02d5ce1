// A writer in another process killed mid-stream, and two processes working
// on the file at once. The writer is this test binary started again with
// HALVIK_DB_WRITER set; it confirms each commit through a pipe.
#include "DatabaseTestSupport.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRowsPerCommit = 5;

// The writer's side: commits batches of rows until told count is reached (or
// forever when 0), writing the batch number to the pipe after each commit.
TEST(ReliabilityChild, Writer)
{
    const QByteArray writerSetting = qgetenv("HALVIK_DB_WRITER");
    if (writerSetting.isEmpty()) GTEST_SKIP() << "runs only as the writer process of the reliability tests";
    const QList<QByteArray> parts = writerSetting.split(';');
    ASSERT_EQ(parts.size(), 3);
    const QString file = QString::fromUtf8(parts[0]);
    const int fd = parts[1].toInt();
    const int batches = parts[2].toInt();
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = file;
    configuration.withUndoManager = false;
    auto db = PotentiallyMutableDatabase::open(configuration);
    for (qint32 batch = 1; batches == 0 || batch <= batches; ++batch) {
        db->mutate([&](DatabaseMutator& m) {
            for (int i = 0; i < kRowsPerCommit; ++i) {
                AppActivityRecord r;
                r.startDate = (batch * kRowsPerCommit + i) * 60.0;
                r.endDate = r.startDate + 30;
                r.bundleIdentifier = QStringLiteral("com.example.writer");
                r.windowTitle = QStringLiteral("batch %1").arg(batch);
                m.insertAppActivity(r);
            }
        });
        ASSERT_EQ(::write(fd, &batch, sizeof batch), ssize_t(sizeof batch));
    }
    ::close(fd);
}

class ReliabilityTest : public DatabaseTest {
protected:
    // Starts the writer; answers its pid and the pipe's read end.
    std::pair<pid_t, int> startWriter(int batches)
    {
        int fds[2];
        if (::pipe(fds) != 0) return {-1, -1};
        const QByteArray executable = QCoreApplication::applicationFilePath().toLocal8Bit();
        const QByteArray writerSetting = "HALVIK_DB_WRITER=" + path.toUtf8() + ';' + QByteArray::number(fds[1]) + ';' +
                                QByteArray::number(batches);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::putenv(const_cast<char*>(writerSetting.constData()));
            const char* argv[] = {executable.constData(), "--gtest_filter=ReliabilityChild.Writer", nullptr};
            ::execv(executable.constData(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        return {pid, fds[0]};
    }

    // The next confirmed batch, or 0 at the end of the stream.
    static qint32 nextConfirmation(int fd)
    {
        qint32 batch = 0;
        size_t got = 0;
        while (got < sizeof batch) {
            const ssize_t n = ::read(fd, reinterpret_cast<char*>(&batch) + got, sizeof batch - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return 0;
            got += size_t(n);
        }
        return batch;
    }

    int rowsOfBatchesUpTo(sql::Connection& c, qint32 batch)
    {
        auto st = c.prepare("SELECT COUNT(*) FROM app_activity WHERE start_date < ?1");
        st.bind(1, (batch + 1) * kRowsPerCommit * 60.0);
        return st.step() ? int(st.int64(0)) : -1;
    }
};

TEST_F(ReliabilityTest, KilledWriterLeavesAnIntactFileWithEveryConfirmedCommit)
{
    db.reset();  // the parent only looks afterwards
    auto [pid, fd] = startWriter(0);
    ASSERT_GT(pid, 0);
    qint32 confirmed = 0;
    while (confirmed < 150) {
        const qint32 next = nextConfirmation(fd);
        ASSERT_NE(next, 0) << "writer ended early";
        confirmed = next;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fd);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto reopened = openDatabase(path);
    reopened->read([&](sql::Connection& c) {
        QString problem;
        EXPECT_TRUE(c.integrityCheckPasses(&problem)) << problem.toStdString();
        EXPECT_GE(rowsOfBatchesUpTo(c, confirmed), (confirmed)*kRowsPerCommit);
        // Whole commits only: no batch is present in part.
        auto st = c.prepare("SELECT COUNT(*) % ?1 FROM app_activity");
        st.bind(1, kRowsPerCommit);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.int64(0), 0);
    });
    // The hourly totals agree with the rows.
    const ItemDurations totals = reopened->durationsByApplication(DateRangeHolder(0, 1e9));
    const auto rows = reopened->appActivities(DateRangeHolder(0, 1e9));
    EXPECT_DOUBLE_EQ(totals.totalTime(), 30.0 * double(rows.size()));
}

TEST_F(ReliabilityTest, ReaderAndWriterInTwoProcessesNeverSeeTheFileLocked)
{
    auto [pid, fd] = startWriter(120);
    ASSERT_GT(pid, 0);
    int reads = 0;
    for (qint32 batch = nextConfirmation(fd); batch != 0; batch = nextConfirmation(fd)) {
        // The main application's side: reads on every commit, writes on some.
        ASSERT_NO_THROW(db->durationsByApplication(DateRangeHolder(0, 1e9)));
        ASSERT_NO_THROW(db->appActivities(DateRangeHolder(batch * kRowsPerCommit * 60.0 - 600, batch * kRowsPerCommit * 60.0 + 600)));
        ++reads;
        if (batch % 10 == 0) {
            db->mutateOrPresentError(QStringLiteral("Main.cpp"), 1, [&](DatabaseMutator& m) {
                m.insertProject(std::nullopt, QStringLiteral("P%1").arg(batch), std::nullopt, std::nullopt, QColor(), 0,
                                false, std::nullopt, {});
                m.applyRules(DateRangeHolder(0, 1e9));
            });
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reads, 120);
    for (const auto& p : presented) ADD_FAILURE() << p.message.toStdString();
    EXPECT_EQ(db->appActivities(DateRangeHolder(0, 1e9)).size(), size_t(120 * kRowsPerCommit));
    EXPECT_EQ(db->combinedProjectsHolder().value()->projectWrappersByID.size(), 12u);
}

}  // namespace
