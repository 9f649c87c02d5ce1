#pragma once

// Shared by the connection tests: archive bytes, result collection with
// bounded waits, and a log capture.

#include "foundation/Log.h"
#include "xpc/NSXPCConnection.h"
#include "xpc/fuzz/WireSamples.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace xpctest {

inline QByteArray qbytes(const xpcsamples::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline QByteArray stringArchive(const std::string& key, const std::string& value)
{
    return qbytes(xpcsamples::ArchiveBuilder().string(key, value).bytes());
}

// Reads one top-level string or integer entry of a well-formed archive.
struct ArchiveEntry {
    char tag = 0;
    std::string text;
    std::int64_t integer = 0;
};

inline std::optional<ArchiveEntry> archiveEntry(const QByteArray& archive, const std::string& wanted)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(archive.constData());
    const std::size_t size = std::size_t(archive.size());
    auto u32 = [&](std::size_t at) {
        return (std::uint32_t(p[at]) << 24) | (std::uint32_t(p[at + 1]) << 16) | (std::uint32_t(p[at + 2]) << 8)
            | std::uint32_t(p[at + 3]);
    };
    if (!xpcwire::checkKeyedArchive(p, size)) return std::nullopt;
    const std::uint32_t count = u32(5);
    std::size_t at = 9;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t keyLength = u32(at);
        const std::string key(reinterpret_cast<const char*>(p + at + 4), keyLength);
        at += 4 + keyLength;
        ArchiveEntry entry;
        entry.tag = char(p[at++]);
        switch (entry.tag) {
        case 'S': {
            const std::uint32_t length = u32(at);
            entry.text.assign(reinterpret_cast<const char*>(p + at + 4), length);
            at += 4 + length;
            break;
        }
        case 'I':
            for (int k = 0; k < 8; ++k) entry.integer = (entry.integer << 8) | p[at + k];
            at += 8;
            break;
        case 'B':
            entry.integer = p[at++];
            break;
        default:
            return std::nullopt;  // not needed by the tests
        }
        if (key == wanted) return entry;
    }
    return std::nullopt;
}

inline std::int64_t archiveInteger(const QByteArray& archive, const std::string& key)
{
    const auto entry = archiveEntry(archive, key);
    return entry && entry->tag == 'I' ? entry->integer : -1;
}

inline std::string archiveString(const QByteArray& archive, const std::string& key)
{
    const auto entry = archiveEntry(archive, key);
    return entry && entry->tag == 'S' ? entry->text : std::string("<missing>");
}

// Collects completions (from any thread) and waits for them with a bound.
// Completions hold the shared state, so one that runs after the collector is
// gone (a connection ended at the close of a test) is harmless.
class Results {
public:
    NSXPCCompletion completion()
    {
        return [state = m_state](const NSXPCResult& result) {
            std::lock_guard lock(state->mutex);
            state->results.push_back(result);
            state->changed.notify_all();
        };
    }

    // Waits up to `seconds` (real) for `count` results; spins the main event
    // loop meanwhile when `spinMain`, for requests handled on the main queue.
    bool waitFor(std::size_t count, double seconds = 20.0, bool spinMain = false)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::unique_lock lock(m_state->mutex);
        while (m_state->results.size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (spinMain) {
                lock.unlock();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                lock.lock();
                m_state->changed.wait_for(lock, std::chrono::milliseconds(1));
            } else {
                m_state->changed.wait_until(lock, deadline);
            }
        }
        return true;
    }

    std::vector<NSXPCResult> all() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->results;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->results.size();
    }
    NSXPCResult at(std::size_t index) const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->results.at(index);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<NSXPCResult> results;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Counts calls of a handler and waits for them (late calls are harmless, as
// above).
class Calls {
public:
    std::function<void()> handler()
    {
        return [state = m_state] {
            std::lock_guard lock(state->mutex);
            ++state->count;
            state->changed.notify_all();
        };
    }
    bool waitFor(int count, double seconds = 20.0)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                         [&] { return m_state->count >= count; });
    }
    int count() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->count;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Receives log entries for the lifetime of the object (a late entry from
// another thread lands in the shared state, never in a destroyed object).
class LogCapture {
public:
    LogCapture() : m_state(std::make_shared<State>())
    {
        std::shared_ptr<State> state = m_state;
        Log::setSinkForTesting([state](const Log::Entry& entry) {
            std::lock_guard lock(state->mutex);
            state->entries.push_back(entry);
        });
    }
    ~LogCapture() { Log::setSinkForTesting(nullptr); }

    bool contains(Log::Level level, const QString& text) const
    {
        std::lock_guard lock(m_state->mutex);
        for (const Log::Entry& entry : m_state->entries) {
            if (entry.level == level && entry.message.contains(text)) return true;
        }
        return false;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Log::Entry> entries;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace xpctest
