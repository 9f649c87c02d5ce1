#include "WireSamples.h"

#include <bit>
#include <cstring>

namespace xpcsamples {

namespace {

void appendU32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void appendU64(Bytes& out, std::uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void appendText(Bytes& out, const std::string& text)
{
    appendU32(out, std::uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

Bytes stringValue(const std::string& value)
{
    Bytes out{'S'};
    appendText(out, value);
    return out;
}

}  // namespace

ArchiveBuilder& ArchiveBuilder::raw(const std::string& key, const Bytes& value)
{
    appendText(m_entries, key);
    m_entries.insert(m_entries.end(), value.begin(), value.end());
    ++m_count;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::string(const std::string& key, const std::string& value)
{
    return raw(key, stringValue(value));
}

ArchiveBuilder& ArchiveBuilder::boolean(const std::string& key, bool value)
{
    return raw(key, Bytes{'B', std::uint8_t(value ? 1 : 0)});
}

ArchiveBuilder& ArchiveBuilder::integer(const std::string& key, std::int64_t value)
{
    Bytes out{'I'};
    appendU64(out, std::uint64_t(value));
    return raw(key, out);
}

ArchiveBuilder& ArchiveBuilder::real(const std::string& key, double value)
{
    Bytes out{'D'};
    appendU64(out, std::bit_cast<std::uint64_t>(value));
    return raw(key, out);
}

ArchiveBuilder& ArchiveBuilder::stringArray(const std::string& key, const std::vector<std::string>& values)
{
    Bytes out{'A'};
    appendU32(out, std::uint32_t(values.size()));
    for (const std::string& value : values) {
        const Bytes element = stringValue(value);
        out.insert(out.end(), element.begin(), element.end());
    }
    return raw(key, out);
}

ArchiveBuilder& ArchiveBuilder::nestedArray(const std::string& key, int depth)
{
    Bytes out;
    for (int level = 0; level < depth; ++level) {
        out.push_back('A');
        appendU32(out, level + 1 < depth ? 1 : 0);
    }
    return raw(key, out);
}

Bytes ArchiveBuilder::bytes() const
{
    Bytes out{'H', 'V', 'K', 'A', 1};
    appendU32(out, m_count);
    out.insert(out.end(), m_entries.begin(), m_entries.end());
    return out;
}

Bytes sampleDetailsArchive()
{
    return ArchiveBuilder()
        .string("documentPath", "https://example.org/r\xc3\xa9sum\xc3\xa9?q=1")
        .string("documentTitle", "Quarterly report \xe2\x80\x94 draft")
        .string("windowTitle", "Quarterly report")
        .stringArray("pathComponents", {"Work", "Reports", "\xf0\x9f\x93\x88 2026"})
        .boolean("privateActivity", false)
        .integer("automationConsentState", 1)
        .boolean("noInfoExtractorFound", false)
        .bytes();
}

std::vector<Bytes> sampleFrames()
{
    std::vector<Bytes> frames;
    xpcwire::Frame request;
    request.kind = xpcwire::Kind::Request;
    request.requestId = 1;
    request.selector = "getDetails:processIdentifier:withReply:";
    request.payload = sampleDetailsArchive();
    frames.push_back(xpcwire::encode(request));

    xpcwire::Frame reply;
    reply.kind = xpcwire::Kind::Reply;
    reply.requestId = 1;
    reply.payload = ArchiveBuilder().nestedArray("deep", 16).real("x", 0.5).bytes();
    frames.push_back(xpcwire::encode(reply));

    xpcwire::Frame failure;
    failure.kind = xpcwire::Kind::Failure;
    failure.requestId = 0x0102030405060708ull;
    frames.push_back(xpcwire::encode(failure));

    xpcwire::Frame empty;
    empty.kind = xpcwire::Kind::Request;
    empty.requestId = 7;
    empty.selector = "ping";
    empty.payload = ArchiveBuilder().bytes();
    frames.push_back(xpcwire::encode(empty));

    Bytes stream;
    for (const Bytes& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());
    frames.push_back(stream);
    return frames;
}

std::string exerciseWireDecoders(const std::uint8_t* data, std::size_t size)
{
    // The archive check on its own: it must not read out of bounds (the
    // sanitizers watch) and must answer the same on a copy.
    const bool archive = xpcwire::checkKeyedArchive(data, size);
    if (archive != xpcwire::checkKeyedArchive(Bytes(data, data + size))) return "archive check is not stable";

    // Stream decoding at once.
    std::vector<xpcwire::Frame> whole;
    xpcwire::FrameError wholeError = xpcwire::FrameError::None;
    std::size_t consumed = 0;
    {
        xpcwire::FrameDecoder decoder;
        decoder.feed(data, size);
        xpcwire::Frame frame;
        xpcwire::FrameDecoder::Status status;
        while ((status = decoder.next(frame)) == xpcwire::FrameDecoder::Status::Frame) {
            if (xpcwire::validate(frame) != xpcwire::FrameError::None) return "decoded a frame that breaks the rules";
            const Bytes again = xpcwire::encode(frame);
            if (again.empty() || consumed + again.size() > size
                || std::memcmp(again.data(), data + consumed, again.size()) != 0)
                return "decoded frame does not encode back to its bytes";
            consumed += again.size();
            whole.push_back(frame);
        }
        if (status == xpcwire::FrameDecoder::Status::Error) {
            wholeError = decoder.error();
            if (decoder.next(frame) != xpcwire::FrameDecoder::Status::Error) return "decoder recovered after an error";
        } else if (decoder.buffered() != size - consumed) {
            return "decoder lost bytes of an incomplete frame";
        }
    }

    // The same bytes in uneven pieces.
    {
        xpcwire::FrameDecoder decoder;
        std::vector<xpcwire::Frame> pieces;
        std::size_t offset = 0;
        std::size_t step = 1;
        xpcwire::FrameDecoder::Status status = xpcwire::FrameDecoder::Status::NeedMore;
        while (offset < size && status != xpcwire::FrameDecoder::Status::Error) {
            const std::size_t count = std::min(step, size - offset);
            decoder.feed(data + offset, count);
            offset += count;
            step = step * 3 % 17 + 1;
            xpcwire::Frame frame;
            while ((status = decoder.next(frame)) == xpcwire::FrameDecoder::Status::Frame) pieces.push_back(frame);
        }
        if (pieces != whole) return "decoding in pieces differs from decoding at once";
        if ((status == xpcwire::FrameDecoder::Status::Error) != (wholeError != xpcwire::FrameError::None))
            return "decoding in pieces fails differently";
    }

    // A body decoded directly agrees with the stream decoder on its first frame.
    if (size >= xpcwire::kLengthFieldSize) {
        xpcwire::Frame direct;
        const xpcwire::FrameError error =
            xpcwire::decodeBody(data + xpcwire::kLengthFieldSize, size - xpcwire::kLengthFieldSize, direct);
        if (error == xpcwire::FrameError::None && xpcwire::validate(direct) != xpcwire::FrameError::None)
            return "decodeBody accepted a frame that breaks the rules";
    }

    // The bytes as the payload of a request: they cross unchanged, and the
    // archive check answers the same on the far side.
    if (size <= xpcwire::maximumPayloadLength) {
        xpcwire::Frame wrapped;
        wrapped.kind = xpcwire::Kind::Request;
        wrapped.requestId = 42;
        wrapped.selector = "exercise:";
        wrapped.payload.assign(data, data + size);
        const Bytes encoded = xpcwire::encode(wrapped);
        xpcwire::FrameDecoder decoder;
        decoder.feed(encoded.data(), encoded.size());
        xpcwire::Frame unwrapped;
        if (decoder.next(unwrapped) != xpcwire::FrameDecoder::Status::Frame || unwrapped != wrapped)
            return "a payload did not cross unchanged";
        if (xpcwire::checkKeyedArchive(unwrapped.payload) != archive) return "archive check differs after crossing";
    }
    return {};
}

}  // namespace xpcsamples
