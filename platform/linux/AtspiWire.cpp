#include "linux/AtspiWire.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace atspi {

namespace {

// The first argument of a body, a variant looked into.
bool firstArgument(DBusMessage* message, DBusMessageIter* iter)
{
    if (!message || !dbus_message_iter_init(message, iter)) return false;
    if (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(iter, &inner);
        *iter = inner;
    }
    return true;
}

template <typename T>
bool basic(DBusMessageIter* iter, int type, T* value)
{
    if (dbus_message_iter_get_arg_type(iter) != type) return false;
    dbus_message_iter_get_basic(iter, value);
    return true;
}

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

bool readRefAt(DBusMessageIter* iter, WireReply::Ref* ref)
{
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRUCT) return false;
    DBusMessageIter fields;
    dbus_message_iter_recurse(iter, &fields);
    const char* bus = nullptr;
    const char* path = nullptr;
    if (!basic(&fields, DBUS_TYPE_STRING, &bus)) return false;
    dbus_message_iter_next(&fields);
    if (!basic(&fields, DBUS_TYPE_OBJECT_PATH, &path)) return false;
    *ref = {std::string_view(bus), std::string_view(path)};
    return true;
}

// The elements of an array of `elementType`.
template <typename Visit>
bool forEachElement(DBusMessageIter* iter, int elementType, Visit&& visit)
{
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY) return false;
    if (dbus_message_iter_get_element_type(iter) != elementType) return false;
    DBusMessageIter items;
    dbus_message_iter_recurse(iter, &items);
    while (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) {
        if (!visit(&items)) return false;
        dbus_message_iter_next(&items);
    }
    return true;
}

}  // namespace

// --- WireCall ---

WireCall::WireCall(const char* destination, const char* path, const char* interface, const char* method)
    : m_message(dbus_message_new_method_call(destination, path, interface, method))
{
}

WireCall::~WireCall()
{
    if (m_message) dbus_message_unref(m_message);
}

WireCall::WireCall(WireCall&& other) noexcept : m_message(std::exchange(other.m_message, nullptr)) {}

WireCall& WireCall::operator=(WireCall&& other) noexcept
{
    if (this != &other) {
        if (m_message) dbus_message_unref(m_message);
        m_message = std::exchange(other.m_message, nullptr);
    }
    return *this;
}

WireCall WireCall::copyOf(const WireCall& pattern)
{
    WireCall copy;
    if (pattern.m_message) copy.m_message = dbus_message_copy(pattern.m_message);
    return copy;
}

WireCall& WireCall::add(std::int32_t value)
{
    const dbus_int32_t v = value;
    if (m_message) dbus_message_append_args(m_message, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID);
    return *this;
}

WireCall& WireCall::add(std::uint32_t value)
{
    const dbus_uint32_t v = value;
    if (m_message) dbus_message_append_args(m_message, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID);
    return *this;
}

WireCall& WireCall::add(const char* text)
{
    if (m_message) dbus_message_append_args(m_message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    return *this;
}

WireCall& WireCall::add(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return add(bytes.constData());
}

WireCall& WireCall::addVariant(double value)
{
    if (!m_message) return *this;
    DBusMessageIter iter;
    DBusMessageIter variant;
    dbus_message_iter_init_append(m_message, &iter);
    if (!dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_DOUBLE_AS_STRING, &variant)) return *this;
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_DOUBLE, &value);
    dbus_message_iter_close_container(&iter, &variant);
    return *this;
}

// --- WireReply ---

WireReply::~WireReply()
{
    if (m_message) dbus_message_unref(m_message);
}

WireReply::WireReply(WireReply&& other) noexcept
    : m_message(std::exchange(other.m_message, nullptr)),
      m_errorName(std::move(other.m_errorName)),
      m_errorMessage(std::move(other.m_errorMessage))
{
}

WireReply& WireReply::operator=(WireReply&& other) noexcept
{
    if (this != &other) {
        if (m_message) dbus_message_unref(m_message);
        m_message = std::exchange(other.m_message, nullptr);
        m_errorName = std::move(other.m_errorName);
        m_errorMessage = std::move(other.m_errorMessage);
    }
    return *this;
}

bool WireReply::readBool(bool* value) const
{
    DBusMessageIter iter;
    dbus_bool_t v = false;
    if (!firstArgument(m_message, &iter) || !basic(&iter, DBUS_TYPE_BOOLEAN, &v)) return false;
    *value = v;
    return true;
}

bool WireReply::readUint(std::uint32_t* value) const
{
    DBusMessageIter iter;
    dbus_uint32_t v = 0;
    if (!firstArgument(m_message, &iter) || !basic(&iter, DBUS_TYPE_UINT32, &v)) return false;
    *value = v;
    return true;
}

bool WireReply::readInt(std::int32_t* value) const
{
    DBusMessageIter iter;
    dbus_int32_t v = 0;
    if (!firstArgument(m_message, &iter) || !basic(&iter, DBUS_TYPE_INT32, &v)) return false;
    *value = v;
    return true;
}

bool WireReply::readNumber(double* value) const
{
    DBusMessageIter iter;
    if (!firstArgument(m_message, &iter)) return false;
    switch (dbus_message_iter_get_arg_type(&iter)) {
    case DBUS_TYPE_DOUBLE: {
        double v = 0;
        dbus_message_iter_get_basic(&iter, &v);
        *value = v;
        return true;
    }
    case DBUS_TYPE_INT32: {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&iter, &v);
        *value = v;
        return true;
    }
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t v = 0;
        dbus_message_iter_get_basic(&iter, &v);
        *value = v;
        return true;
    }
    case DBUS_TYPE_INT64: {
        dbus_int64_t v = 0;
        dbus_message_iter_get_basic(&iter, &v);
        *value = double(v);
        return true;
    }
    case DBUS_TYPE_UINT64: {
        dbus_uint64_t v = 0;
        dbus_message_iter_get_basic(&iter, &v);
        *value = double(v);
        return true;
    }
    case DBUS_TYPE_INT16: {
        dbus_int16_t v = 0;
        dbus_message_iter_get_basic(&iter, &v);
        *value = v;
        return true;
    }
    case DBUS_TYPE_UINT16: {
        dbus_uint16_t v = 0;
        dbus_message_iter_get_basic(&iter, &v);
        *value = v;
        return true;
    }
    case DBUS_TYPE_BYTE: {
        unsigned char v = 0;
        dbus_message_iter_get_basic(&iter, &v);
        *value = v;
        return true;
    }
    default:
        return false;
    }
}

bool WireReply::readString(QString* value) const
{
    DBusMessageIter iter;
    const char* text = nullptr;
    if (!firstArgument(m_message, &iter) || !basic(&iter, DBUS_TYPE_STRING, &text)) return false;
    *value = utf8(text);
    return true;
}

bool WireReply::readStrings(QStringList* value) const
{
    DBusMessageIter iter;
    if (!firstArgument(m_message, &iter)) return false;
    QStringList result;
    const bool ok = forEachElement(&iter, DBUS_TYPE_STRING, [&](DBusMessageIter* item) {
        const char* text = nullptr;
        dbus_message_iter_get_basic(item, &text);
        result.append(utf8(text));
        return true;
    });
    if (!ok) return false;
    *value = std::move(result);
    return true;
}

bool WireReply::readStates(std::uint64_t* value) const
{
    DBusMessageIter iter;
    if (!firstArgument(m_message, &iter)) return false;
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY
        || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_UINT32)
        return false;
    DBusMessageIter items;
    dbus_message_iter_recurse(&iter, &items);
    const dbus_uint32_t* words = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&items, &words, &count);
    std::uint64_t states = 0;
    for (int i = 0; i < count && i < 2; ++i) states |= std::uint64_t(words[i]) << (32 * i);
    *value = states;
    return true;
}

bool WireReply::readInts(int count, int* values) const
{
    DBusMessageIter iter;
    if (!firstArgument(m_message, &iter)) return false;
    DBusMessageIter fields;
    if (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRUCT) {
        dbus_message_iter_recurse(&iter, &fields);
        if (dbus_message_iter_next(&iter)) return false;  // nothing after the structure
    } else {
        fields = iter;
    }
    for (int i = 0; i < count; ++i) {
        dbus_int32_t v = 0;
        if (!basic(&fields, DBUS_TYPE_INT32, &v)) return false;
        values[i] = v;
        const bool more = dbus_message_iter_next(&fields);
        if (more != (i + 1 < count)) return false;
    }
    return true;
}

bool WireReply::readRef(Ref* value) const
{
    DBusMessageIter iter;
    return firstArgument(m_message, &iter) && readRefAt(&iter, value);
}

bool WireReply::readRefs(std::vector<Ref>* values) const
{
    DBusMessageIter iter;
    values->clear();
    if (!firstArgument(m_message, &iter)) return false;
    return forEachElement(&iter, DBUS_TYPE_STRUCT, [&](DBusMessageIter* item) {
        Ref ref;
        if (!readRefAt(item, &ref)) return false;
        values->push_back(ref);
        return true;
    });
}

bool WireReply::readStringMap(std::vector<std::pair<QString, QString>>* values) const
{
    DBusMessageIter iter;
    values->clear();
    if (!firstArgument(m_message, &iter)) return false;
    return forEachElement(&iter, DBUS_TYPE_DICT_ENTRY, [&](DBusMessageIter* item) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(item, &entry);
        const char* key = nullptr;
        const char* text = nullptr;
        if (!basic(&entry, DBUS_TYPE_STRING, &key)) return false;
        dbus_message_iter_next(&entry);
        if (!basic(&entry, DBUS_TYPE_STRING, &text)) return false;
        values->emplace_back(utf8(key), utf8(text));
        return true;
    });
}

bool WireReply::readStringTriples(std::vector<std::pair<QString, QString>>* values) const
{
    DBusMessageIter iter;
    values->clear();
    if (!firstArgument(m_message, &iter)) return false;
    return forEachElement(&iter, DBUS_TYPE_STRUCT, [&](DBusMessageIter* item) {
        DBusMessageIter fields;
        dbus_message_iter_recurse(item, &fields);
        const char* texts[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (!basic(&fields, DBUS_TYPE_STRING, &texts[i])) return false;
            dbus_message_iter_next(&fields);
        }
        values->emplace_back(utf8(texts[0]), utf8(texts[1]));
        return true;
    });
}

// --- Wire ---

DBusConnection* Wire::connect(const QByteArray& address, std::chrono::steady_clock::time_point deadline,
                              QString* error)
{
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    DBusError e;
    dbus_error_init(&e);
    DBusConnection* connection = dbus_connection_open_private(address.constData(), &e);
    if (!connection) {
        if (error) *error = utf8(e.message ? e.message : "");
        dbus_error_free(&e);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, false);
    // The bus's greeting, waited for no longer than the caller would wait.
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    dbus_uint32_t serial = 0;
    const bool sent = hello && dbus_connection_send(connection, hello, &serial);
    if (hello) dbus_message_unref(hello);
    const WireReply reply = sent ? await(connection, serial, deadline) : WireReply();
    QString name;
    if (!sent || reply.isError() || !reply.readString(&name)) {
        if (error) *error = sent ? utf8(reply.errorMessage().c_str()) : utf8("the greeting could not be sent");
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return nullptr;
    }
    dbus_bus_set_unique_name(connection, name.toUtf8().constData());
    return connection;
}

std::unique_ptr<Wire> Wire::open(const QString& address, int timeoutMilliseconds, QString* error)
{
    const QByteArray bytes = address.toUtf8();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    DBusConnection* first = connect(bytes, deadline, error);
    if (!first) return nullptr;
    std::unique_ptr<Wire> wire(new Wire(bytes));
    wire->m_all.push_back(first);
    wire->m_idle.push_back(first);
    return wire;
}

Wire::~Wire()
{
    for (DBusConnection* connection : m_all) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
}

DBusConnection* Wire::take(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_idle.empty()) {
            DBusConnection* connection = m_idle.back();
            m_idle.pop_back();
            return connection;
        }
        if (int(m_all.size()) + m_opening < connectionLimit) {
            ++m_opening;
            lock.unlock();
            DBusConnection* connection = connect(m_address, deadline, nullptr);
            lock.lock();
            --m_opening;
            if (connection) {
                m_all.push_back(connection);
                return connection;
            }
            if (m_all.empty()) return nullptr;
        }
        if (m_freed.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty()) return nullptr;
    }
}

void Wire::giveBack(DBusConnection* connection)
{
    const bool connected = dbus_connection_get_is_connected(connection);
    {
        std::lock_guard lock(m_mutex);
        if (connected) {
            m_idle.push_back(connection);
        } else {
            // A lost connection is not used again; the next call opens another.
            m_all.erase(std::find(m_all.begin(), m_all.end(), connection));
        }
    }
    if (!connected) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    m_freed.notify_one();
}

void Wire::refuse(DBusConnection* connection, DBusMessage* message)
{
    if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL && !dbus_message_get_no_reply(message)) {
        DBusMessage* refusal =
            dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "No methods are offered here");
        if (refusal) {
            dbus_connection_send(connection, refusal, nullptr);
            dbus_message_unref(refusal);
        }
    }
    dbus_message_unref(message);
}

WireReply Wire::await(DBusConnection* connection, std::uint32_t serial, std::chrono::steady_clock::time_point deadline)
{
    WireReply reply;
    for (;;) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            const int type = dbus_message_get_type(message);
            if ((type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR)
                || dbus_message_get_reply_serial(message) != serial) {
                // An answer to an earlier call that ran out of time, or
                // something not ours.
                refuse(connection, message);
                continue;
            }
            if (type == DBUS_MESSAGE_TYPE_ERROR) {
                DBusError e;
                dbus_error_init(&e);
                dbus_set_error_from_message(&e, message);
                reply.m_errorName = e.name ? e.name : DBUS_ERROR_FAILED;
                if (e.message) reply.m_errorMessage = e.message;
                dbus_error_free(&e);
                dbus_message_unref(message);
            } else {
                reply.m_message = message;
            }
            return reply;
        }
        if (!dbus_connection_get_is_connected(connection)) {
            reply.m_errorName = DBUS_ERROR_DISCONNECTED;
            reply.m_errorMessage = "The connection to the bus was lost before the answer came";
            return reply;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            reply.m_errorName = DBUS_ERROR_NO_REPLY;
            reply.m_errorMessage = "No answer came within the time-out";
            return reply;
        }
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const auto bounded = std::min<std::int64_t>(milliseconds, std::numeric_limits<int>::max());
        dbus_connection_read_write(connection, int(bounded));
    }
}

WireReply Wire::call(const WireCall& call, int timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    WireReply reply;
    if (!call.message()) {
        reply.m_errorName = DBUS_ERROR_NO_MEMORY;
        return reply;
    }
    DBusConnection* connection = take(deadline);
    if (!connection) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        reply.m_errorName = late ? DBUS_ERROR_NO_REPLY : DBUS_ERROR_DISCONNECTED;
        reply.m_errorMessage = late ? "No connection came free within the time-out" : "The bus cannot be reached";
        return reply;
    }
    dbus_uint32_t serial = 0;
    if (dbus_connection_send(connection, call.message(), &serial)) {
        reply = await(connection, serial, deadline);
    } else {
        reply.m_errorName = DBUS_ERROR_NO_MEMORY;
    }
    giveBack(connection);
    return reply;
}

}  // namespace atspi
