#include "XPCWire.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace xpcwire {

namespace {

std::uint32_t readU32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint16_t readU16(const std::uint8_t* p)
{
    return std::uint16_t((std::uint16_t(p[0]) << 8) | std::uint16_t(p[1]));
}

std::uint64_t readU64(const std::uint8_t* p)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
    return value;
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void appendU64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

bool isKnownKind(std::uint8_t kind)
{
    return kind == std::uint8_t(Kind::Request) || kind == std::uint8_t(Kind::Reply)
        || kind == std::uint8_t(Kind::Failure);
}

FrameError checkSelector(Kind kind, const std::uint8_t* data, std::size_t size)
{
    if (size > maximumSelectorLength) return FrameError::SelectorTooLong;
    if (kind == Kind::Request && size == 0) return FrameError::MissingSelector;
    if (kind != Kind::Request && size != 0) return FrameError::UnexpectedSelector;
    if (!isValidUtf8(data, size)) return FrameError::SelectorNotUtf8;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0x20 || data[i] == 0x7f) return FrameError::SelectorHasControlCharacter;
    }
    return FrameError::None;
}

FrameError checkPayload(Kind kind, std::size_t size)
{
    if (size > maximumPayloadLength) return FrameError::PayloadTooLong;
    if (kind == Kind::Failure && size != 0) return FrameError::UnexpectedPayload;
    return FrameError::None;
}

// The archive reader: every step answers false on a framing error.
class ArchiveReader {
public:
    ArchiveReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos == m_size; }

    bool skip(std::size_t count)
    {
        if (count > remaining()) return false;
        m_pos += count;
        return true;
    }

    bool u8(std::uint8_t& out)
    {
        if (remaining() < 1) return false;
        out = m_data[m_pos++];
        return true;
    }

    bool u32(std::uint32_t& out)
    {
        if (remaining() < 4) return false;
        out = readU32(m_data + m_pos);
        m_pos += 4;
        return true;
    }

    bool text(std::string_view* out)
    {
        std::uint32_t length = 0;
        if (!u32(length) || length > remaining()) return false;
        const std::uint8_t* start = m_data + m_pos;
        if (!isValidUtf8(start, length)) return false;
        if (out) *out = std::string_view(reinterpret_cast<const char*>(start), length);
        m_pos += length;
        return true;
    }

    bool value(int depth)
    {
        if (depth > maximumArchiveNestingDepth) return false;
        std::uint8_t tag = 0;
        if (!u8(tag)) return false;
        switch (tag) {
        case 'S':
            return text(nullptr);
        case 'B': {
            std::uint8_t byte = 0;
            return u8(byte) && byte <= 1;
        }
        case 'I':
        case 'D':
            return skip(8);
        case 'A': {
            std::uint32_t count = 0;
            if (!u32(count)) return false;
            // Each element takes at least two bytes.
            if (count > remaining() / 2) return false;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!value(depth + 1)) return false;
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

}  // namespace

const char* describe(FrameError error)
{
    switch (error) {
    case FrameError::None: return "no error";
    case FrameError::BodyTooShort: return "frame body shorter than its header";
    case FrameError::BodyTooLong: return "frame body longer than the limit";
    case FrameError::UnsupportedVersion: return "unsupported frame version";
    case FrameError::UnknownKind: return "unknown frame kind";
    case FrameError::ZeroRequestId: return "request id zero";
    case FrameError::SelectorTooLong: return "selector longer than the limit";
    case FrameError::SelectorOverrunsBody: return "selector runs past the frame body";
    case FrameError::SelectorNotUtf8: return "selector is not valid UTF-8";
    case FrameError::SelectorHasControlCharacter: return "selector holds a control character";
    case FrameError::MissingSelector: return "request without a selector";
    case FrameError::UnexpectedSelector: return "reply with a selector";
    case FrameError::UnexpectedPayload: return "failure with a payload";
    case FrameError::PayloadTooLong: return "payload longer than the limit";
    }
    return "unknown error";
}

bool isValidUtf8(const std::uint8_t* data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t minimum = 0;
        if (lead >= 0xc2 && lead <= 0xdf) {
            extra = 1;
            codePoint = lead & 0x1f;
            minimum = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            extra = 2;
            codePoint = lead & 0x0f;
            minimum = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            extra = 3;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;  // continuation byte, overlong two-byte lead, or beyond U+10FFFF
        }
        if (size - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t byte = data[i + k];
            if ((byte & 0xc0) != 0x80) return false;
            codePoint = (codePoint << 6) | (byte & 0x3f);
        }
        if (codePoint < minimum || codePoint > 0x10ffff) return false;
        if (codePoint >= 0xd800 && codePoint <= 0xdfff) return false;
        i += extra + 1;
    }
    return true;
}

FrameError validate(const Frame& frame)
{
    if (!isKnownKind(std::uint8_t(frame.kind))) return FrameError::UnknownKind;
    if (frame.requestId == 0) return FrameError::ZeroRequestId;
    const FrameError selector = checkSelector(
        frame.kind, reinterpret_cast<const std::uint8_t*>(frame.selector.data()), frame.selector.size());
    if (selector != FrameError::None) return selector;
    return checkPayload(frame.kind, frame.payload.size());
}

std::vector<std::uint8_t> encode(const Frame& frame)
{
    if (validate(frame) != FrameError::None) return {};
    const std::size_t bodyLength = kBodyHeaderSize + frame.selector.size() + frame.payload.size();
    std::vector<std::uint8_t> out;
    out.reserve(kLengthFieldSize + bodyLength);
    appendU32(out, std::uint32_t(bodyLength));
    out.push_back(kVersion);
    out.push_back(std::uint8_t(frame.kind));
    appendU64(out, frame.requestId);
    appendU16(out, std::uint16_t(frame.selector.size()));
    out.insert(out.end(), frame.selector.begin(), frame.selector.end());
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

FrameError decodeBody(const std::uint8_t* body, std::size_t size, Frame& out)
{
    if (size < kBodyHeaderSize) return FrameError::BodyTooShort;
    if (size > maximumBodyLength) return FrameError::BodyTooLong;
    if (body[0] != kVersion) return FrameError::UnsupportedVersion;
    if (!isKnownKind(body[1])) return FrameError::UnknownKind;
    const Kind kind = Kind(body[1]);
    const std::uint64_t requestId = readU64(body + 2);
    if (requestId == 0) return FrameError::ZeroRequestId;
    const std::size_t selectorLength = readU16(body + 10);
    if (selectorLength > maximumSelectorLength) return FrameError::SelectorTooLong;
    if (selectorLength > size - kBodyHeaderSize) return FrameError::SelectorOverrunsBody;
    const std::uint8_t* selector = body + kBodyHeaderSize;
    if (const FrameError error = checkSelector(kind, selector, selectorLength); error != FrameError::None)
        return error;
    const std::size_t payloadLength = size - kBodyHeaderSize - selectorLength;
    if (const FrameError error = checkPayload(kind, payloadLength); error != FrameError::None) return error;

    out.kind = kind;
    out.requestId = requestId;
    out.selector.assign(reinterpret_cast<const char*>(selector), selectorLength);
    const std::uint8_t* payload = selector + selectorLength;
    out.payload.assign(payload, payload + payloadLength);
    return FrameError::None;
}

void FrameDecoder::feed(const std::uint8_t* data, std::size_t size)
{
    if (failed() || size == 0) return;
    // Drop what `next` consumed before growing.
    if (m_offset > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_offset));
        m_offset = 0;
    }
    // The frame in progress may announce its length within these bytes:
    // refuse an oversized one before keeping anything of its body.
    std::size_t have = m_buffer.size();
    if (have < kLengthFieldSize && have + size >= kLengthFieldSize) {
        std::uint8_t field[kLengthFieldSize];
        if (have > 0) std::memcpy(field, m_buffer.data(), have);
        std::memcpy(field + have, data, kLengthFieldSize - have);
        const std::uint32_t length = readU32(field);
        if (length > maximumBodyLength) {
            m_error = FrameError::BodyTooLong;
            m_buffer.clear();
            m_buffer.shrink_to_fit();
            return;
        }
        if (length < kBodyHeaderSize) {
            m_error = FrameError::BodyTooShort;
            m_buffer.clear();
            return;
        }
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

FrameDecoder::Status FrameDecoder::next(Frame& out)
{
    if (failed()) return Status::Error;
    const std::size_t available = m_buffer.size() - m_offset;
    if (available < kLengthFieldSize) return Status::NeedMore;
    const std::uint32_t length = readU32(m_buffer.data() + m_offset);
    if (length > maximumBodyLength) {
        m_error = FrameError::BodyTooLong;
    } else if (length < kBodyHeaderSize) {
        m_error = FrameError::BodyTooShort;
    } else if (available - kLengthFieldSize < length) {
        return Status::NeedMore;
    } else {
        m_error = decodeBody(m_buffer.data() + m_offset + kLengthFieldSize, length, out);
    }
    if (failed()) {
        m_buffer.clear();
        m_offset = 0;
        return Status::Error;
    }
    m_offset += kLengthFieldSize + length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return Status::Frame;
}

bool checkKeyedArchive(const std::uint8_t* data, std::size_t size)
{
    if (size > maximumArchiveSize) return false;
    ArchiveReader reader(data, size);
    if (size < 4 || std::memcmp(data, "HVKA", 4) != 0) return false;
    reader.skip(4);
    std::uint8_t version = 0;
    std::uint32_t count = 0;
    if (!reader.u8(version) || version != 1) return false;
    if (!reader.u32(count)) return false;
    // An entry takes at least six bytes (key length, tag, smallest payload).
    if (count > reader.remaining() / 6) return false;
    std::unordered_set<std::string_view> keys;
    keys.reserve(std::min<std::size_t>(count, 4096));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view key;
        if (!reader.text(&key) || !reader.value(1)) return false;
        if (!keys.insert(key).second) return false;  // ambiguous
    }
    return reader.atEnd();
}

}  // namespace xpcwire
