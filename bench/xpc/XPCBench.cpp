// One request through the real transport (client connection, service
// process, listener, main-queue handler, reply delivered on the client's
// reply queue) against the floor: the same request bytes bounced by a second
// process over a bare socket pair. Prints both and their ratio.
#include "xpc/NSXPCConnection.h"
#include "xpc/XPCChannel.h"
#include "xpc/XPCWire.h"
#include "xpc/fuzz/WireSamples.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <map>
#include <semaphore>
#include <string>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kSelector = QStringLiteral("getDetails:processIdentifier:withReply:");

QByteArray recordArchive()
{
    const xpcsamples::Bytes bytes = xpcsamples::sampleDetailsArchive();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::shared_ptr<NSXPCConnection> benchConnection()
{
    auto connection = NSXPCConnection::initWithServiceExecutable(QStringLiteral("bench"), QStringLiteral(XPC_BENCH_SERVICE));
    connection->setRemoteObjectInterface(
        NSXPCInterface::interfaceWithProtocol(QStringLiteral("InfoExtractorServiceProtocol"), {}));
    connection->setRequestTimeout(5.0);
    connection->resume();
    return connection;
}

// The caller waits for the reply, as the helper's details enricher does.
void BM_XPCRoundTrip(benchmark::State& state)
{
    auto connection = benchConnection();
    const QByteArray record = recordArchive();
    bool ok = connection->sendMessageSynchronously(kSelector, record).isSuccess();  // starts the service
    for (auto _ : state) {
        const NSXPCResult result = connection->sendMessageSynchronously(kSelector, record);
        ok = ok && result.isSuccess() && result.payload().size() == record.size();
    }
    if (!ok) state.SkipWithError("a request failed");
    connection->invalidate();
}
BENCHMARK(BM_XPCRoundTrip)->UseRealTime()->MinTime(2.0);

// The reply delivered on the connection's reply queue, then handed to the
// waiting thread.
void BM_XPCRoundTripReplyQueue(benchmark::State& state)
{
    auto connection = benchConnection();
    const QByteArray record = recordArchive();
    std::binary_semaphore done(0);
    bool ok = true;
    auto roundTrip = [&] {
        connection->sendMessage(kSelector, record, [&](const NSXPCResult& result) {
            ok = ok && result.isSuccess() && result.payload().size() == record.size();
            done.release();
        });
        done.acquire();
    };
    roundTrip();  // starts the service
    for (auto _ : state) roundTrip();
    if (!ok) state.SkipWithError("a request failed");
    connection->invalidate();
}
BENCHMARK(BM_XPCRoundTripReplyQueue)->UseRealTime()->MinTime(2.0);

// A second process that bounces whatever frame it reads.
class Bouncer {
public:
    Bouncer()
    {
        QString error;
        m_service = xpcchannel::spawnService(QStringLiteral(XPC_BENCH_SERVICE), {QStringLiteral("--bounce")},
                                             NSXPCConnection::serviceSocketEnvironmentVariable, &error);
        xpcwire::Frame frame;
        frame.kind = xpcwire::Kind::Request;
        frame.requestId = 1;
        frame.selector = kSelector.toStdString();
        frame.payload = xpcsamples::sampleDetailsArchive();
        m_bytes = xpcwire::encode(frame);
        m_back.resize(m_bytes.size());
    }
    ~Bouncer()
    {
        if (!m_service) return;
        ::close(m_service->fd);
        ::kill(m_service->pid, SIGKILL);
        ::waitpid(m_service->pid, nullptr, 0);
    }
    bool started() const { return m_service.has_value(); }

    bool roundTrip()
    {
        if (::send(m_service->fd, m_bytes.data(), m_bytes.size(), MSG_NOSIGNAL) != ssize_t(m_bytes.size())) return false;
        std::size_t got = 0;
        while (got < m_back.size()) {
            const ssize_t n = ::recv(m_service->fd, m_back.data() + got, m_back.size() - got, 0);
            if (n <= 0) return false;
            got += std::size_t(n);
        }
        return m_back == m_bytes;
    }

private:
    std::optional<xpcchannel::SpawnedService> m_service;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint8_t> m_back;
};

void BM_SocketPairFloor(benchmark::State& state)
{
    Bouncer bouncer;
    if (!bouncer.started()) {
        state.SkipWithError("cannot start the bouncer");
        return;
    }
    bool ok = true;
    for (auto _ : state) ok = ok && bouncer.roundTrip();
    if (!ok) state.SkipWithError("the bounce failed");
}
BENCHMARK(BM_SocketPairFloor)->UseRealTime()->MinTime(2.0);

// Both in turn, one of each per iteration, so that both see the same load
// on the machine; the medians and their ratio are reported as counters.
void BM_InterleavedRatio(benchmark::State& state)
{
    Bouncer bouncer;
    auto connection = benchConnection();
    const QByteArray record = recordArchive();
    bool ok = bouncer.started() && connection->sendMessageSynchronously(kSelector, record).isSuccess();
    std::vector<double> transport;
    std::vector<double> floor;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ok = ok && connection->sendMessageSynchronously(kSelector, record).isSuccess();
        const auto t1 = Clock::now();
        ok = ok && bouncer.roundTrip();
        const auto t2 = Clock::now();
        transport.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    connection->invalidate();
    if (!ok || transport.empty()) {
        state.SkipWithError("a round trip failed");
        return;
    }
    auto median = [](std::vector<double>& values) {
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    const double transportMedian = median(transport);
    const double floorMedian = median(floor);
    state.counters["transport_us"] = transportMedian;
    state.counters["floor_us"] = floorMedian;
    state.counters["ratio"] = transportMedian / floorMedian;
}
BENCHMARK(BM_InterleavedRatio)->UseRealTime()->MinTime(3.0);

// Console output plus the per-iteration real time of each benchmark.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> counters;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto floor = reporter.times.find("BM_SocketPairFloor");
    if (floor != reporter.times.end() && floor->second > 0) {
        std::printf("\nsocket-pair floor (two processes): %.1f us\n", floor->second / 1000.0);
        const std::pair<const char*, const char*> rows[] = {
            {"BM_XPCRoundTrip", "round trip, caller waits"},
            {"BM_XPCRoundTripReplyQueue", "round trip, reply queue"},
        };
        for (const auto& [name, label] : rows) {
            const auto found = reporter.times.find(name);
            if (found == reporter.times.end()) continue;
            std::printf("%s: %.1f us, ratio to the floor %.2f\n", label,
                        found->second / 1000.0, found->second / floor->second);
        }
    }
    if (reporter.counters.count("ratio")) {
        std::printf("interleaved medians: transport %.1f us, floor %.1f us, ratio %.2f (target: at most 2)\n",
                    reporter.counters["transport_us"], reporter.counters["floor_us"], reporter.counters["ratio"]);
    }
    benchmark::Shutdown();
    return 0;
}
