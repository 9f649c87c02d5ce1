#pragma once

// The byte form of the service connection, free of Qt so the decoders can be
// built on their own (the fuzz project under fuzz/ compiles this file alone).
//
// One frame (all integers big-endian):
//
//   u32  body length (the bytes that follow this field)
//   body:
//     u8   version (1)
//     u8   kind: 1 request, 2 reply, 3 failure (the peer's handler let the
//          request go without answering)
//     u64  request id (non-zero; a reply carries the id of its request)
//     u16  selector length
//     ...  selector (strict UTF-8, no control characters; requests only:
//          replies and failures carry none)
//     ...  payload: the rest of the body (failures carry none)
//
// The body length is checked against `maximumBodyLength` before anything is
// allocated for it; any rule broken is a malformed frame, which ends the
// connection.
//
// Payloads are keyed archives (the records' coding):
//
//   magic "HVKA" | version (1 byte, 1) | entry count (u32)
//   entry := key (u32 byte length, UTF-8) | value
//   value := tag (1 byte) | payload
//     'S' string   u32 byte length, UTF-8 bytes
//     'B' Boolean  1 byte, 0 or 1
//     'I' integer  8 bytes
//     'D' double   8 bytes
//     'A' array    u32 element count, then that many values
//
// `checkKeyedArchive` applies the archive's framing rules (lengths, tags,
// Boolean bytes, UTF-8, nesting depth, duplicate keys, trailing bytes)
// without building any values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xpcwire {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kLengthFieldSize = 4;
// version, kind, request id, selector length
constexpr std::size_t kBodyHeaderSize = 1 + 1 + 8 + 2;
constexpr std::size_t maximumSelectorLength = 256;
// The records' archives are bounded to this size by their own decoder.
constexpr std::size_t maximumPayloadLength = 16u * 1024u * 1024u;
constexpr std::size_t maximumBodyLength = kBodyHeaderSize + maximumSelectorLength + maximumPayloadLength;

constexpr std::size_t maximumArchiveSize = maximumPayloadLength;
constexpr int maximumArchiveNestingDepth = 16;

enum class Kind : std::uint8_t { Request = 1, Reply = 2, Failure = 3 };

struct Frame {
    Kind kind = Kind::Request;
    std::uint64_t requestId = 0;
    std::string selector;
    std::vector<std::uint8_t> payload;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// What was wrong with a frame; `None` for a good one.
enum class FrameError {
    None,
    BodyTooShort,
    BodyTooLong,
    UnsupportedVersion,
    UnknownKind,
    ZeroRequestId,
    SelectorTooLong,
    SelectorOverrunsBody,
    SelectorNotUtf8,
    SelectorHasControlCharacter,
    MissingSelector,
    UnexpectedSelector,
    UnexpectedPayload,
    PayloadTooLong,
};

const char* describe(FrameError error);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequences.
bool isValidUtf8(const std::uint8_t* data, std::size_t size);
inline bool isValidUtf8(std::string_view text)
{
    return isValidUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Checks a frame's fields against the rules above (what the encoder refuses
// and the decoder rejects).
FrameError validate(const Frame& frame);

// The whole frame, length field included. Answers an empty vector when the
// frame breaks a rule (see `validate`).
std::vector<std::uint8_t> encode(const Frame& frame);

// Decodes one body (without its length field).
FrameError decodeBody(const std::uint8_t* body, std::size_t size, Frame& out);

// Reads frames from a byte stream as it arrives. After an error the decoder
// stays failed: the connection is to be closed.
class FrameDecoder {
public:
    enum class Status { NeedMore, Frame, Error };

    // Appends received bytes. Only bytes of the frame in progress are kept:
    // a body length above the limit fails before any room is made for it.
    void feed(const std::uint8_t* data, std::size_t size);

    // The next complete frame, if any.
    Status next(Frame& out);

    FrameError error() const { return m_error; }
    bool failed() const { return m_error != FrameError::None; }
    // Bytes received and not yet consumed by `next`.
    std::size_t buffered() const { return m_buffer.size() - m_offset; }

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_offset = 0;
    FrameError m_error = FrameError::None;
};

// Whether `data` is a well-framed keyed archive.
bool checkKeyedArchive(const std::uint8_t* data, std::size_t size);
inline bool checkKeyedArchive(const std::vector<std::uint8_t>& data)
{
    return checkKeyedArchive(data.data(), data.size());
}

}  // namespace xpcwire
