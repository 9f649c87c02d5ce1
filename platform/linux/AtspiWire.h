#pragma once

// Method calls on the accessibility bus made with libdbus on the calling
// thread: private connections of our own, each carrying one call at a time,
// that send a call and read its answer in place, with no hand-over to
// another thread and no variants in between. They carry only calls and their
// answers (no match rules); the bus's signals are followed elsewhere.
// Thread-safe: calls made at once go over connections of their own (a few
// at most; past that, a call waits for one within its own time-out).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace atspi {

// One method call being written: destination, path, interface and method,
// then its arguments in order.
class WireCall {
public:
    WireCall(const char* destination, const char* path, const char* interface, const char* method);
    ~WireCall();
    WireCall(const WireCall&) = delete;
    WireCall& operator=(const WireCall&) = delete;
    WireCall(WireCall&& other) noexcept;
    WireCall& operator=(WireCall&& other) noexcept;
    // A call like `pattern`, to send (copying a call costs less than
    // writing it anew; the pattern itself stays unsent).
    static WireCall copyOf(const WireCall& pattern);

    WireCall& add(std::int32_t value);
    WireCall& add(std::uint32_t value);
    WireCall& add(const char* text);     // UTF-8
    WireCall& add(const QString& text);
    WireCall& addVariant(double value);  // a "v" holding a "d"
    DBusMessage* message() const { return m_message; }

private:
    WireCall() = default;
    DBusMessage* m_message = nullptr;
};

// The answer of a call: the reply, or an error (the peer's, the bus's, or
// the local one of a time-out or a lost connection). The readers answer
// false when the body is not of their shape; a property's variant ("v") is
// looked into as its value.
class WireReply {
public:
    using Ref = std::pair<std::string_view, std::string_view>;  // bus name, object path (UTF-8)

    WireReply() = default;
    ~WireReply();
    WireReply(WireReply&& other) noexcept;
    WireReply& operator=(WireReply&& other) noexcept;

    bool isError() const { return !m_errorName.empty(); }
    const std::string& errorName() const { return m_errorName; }
    const std::string& errorMessage() const { return m_errorMessage; }

    bool readBool(bool* value) const;            // b
    bool readUint(std::uint32_t* value) const;   // u
    bool readInt(std::int32_t* value) const;     // i
    bool readNumber(double* value) const;        // d, or any integer
    bool readString(QString* value) const;       // s
    bool readStrings(QStringList* value) const;  // as
    // au: the first two words as one 64-bit set.
    bool readStates(std::uint64_t* value) const;
    // (i…i) with `count` ints, or `count` separate ints.
    bool readInts(int count, int* values) const;
    bool readRef(Ref* value) const;                   // (so)
    bool readRefs(std::vector<Ref>* values) const;    // a(so); the views live as long as the reply
    bool readStringMap(std::vector<std::pair<QString, QString>>* values) const;  // a{ss}
    // a(sss): the first two of each.
    bool readStringTriples(std::vector<std::pair<QString, QString>>* values) const;

private:
    friend class Wire;
    DBusMessage* m_message = nullptr;
    std::string m_errorName;
    std::string m_errorMessage;
};

class Wire {
public:
    // Calls carried at once at most.
    static constexpr int connectionLimit = 8;

    // Connections to the bus at `address` (the first opened now, waiting for
    // the bus at most `timeoutMilliseconds`); null (with the reason) when it
    // cannot be reached.
    static std::unique_ptr<Wire> open(const QString& address, int timeoutMilliseconds, QString* error);
    ~Wire();
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    // Sends the call and waits at most `timeoutMilliseconds` for its answer.
    WireReply call(const WireCall& call, int timeoutMilliseconds);

private:
    explicit Wire(QByteArray address) : m_address(std::move(address)) {}
    // A new connection, registered with the bus by `deadline`.
    static DBusConnection* connect(const QByteArray& address, std::chrono::steady_clock::time_point deadline,
                                   QString* error);
    // A connection of the caller's own until handed back; null when none
    // came free before `deadline` (or none could be opened).
    DBusConnection* take(std::chrono::steady_clock::time_point deadline);
    void giveBack(DBusConnection* connection);
    // The answer to `serial`, read in place on `connection`.
    static WireReply await(DBusConnection* connection, std::uint32_t serial,
                           std::chrono::steady_clock::time_point deadline);
    // Answers nothing but ours are expected: anything else is let go (a call
    // to us is refused).
    static void refuse(DBusConnection* connection, DBusMessage* message);

    const QByteArray m_address;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<DBusConnection*> m_idle;  // under m_mutex
    std::vector<DBusConnection*> m_all;   // under m_mutex
    int m_opening = 0;                    // under m_mutex
};

}  // namespace atspi
