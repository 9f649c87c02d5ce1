// The byte form: frames, the stream decoder, strict UTF-8, the archive check,
// and a seeded mutation run of the decoders (what the fuzz target runs).
#include "xpc/XPCWire.h"
#include "xpc/fuzz/WireSamples.h"

#include <gtest/gtest.h>

#include <random>

using xpcsamples::ArchiveBuilder;
using xpcsamples::Bytes;
using xpcwire::FrameDecoder;
using xpcwire::FrameError;
using xpcwire::Kind;

namespace {

xpcwire::Frame makeFrame(Kind kind, std::uint64_t id, std::string selector, Bytes payload = {})
{
    xpcwire::Frame frame;
    frame.kind = kind;
    frame.requestId = id;
    frame.selector = std::move(selector);
    frame.payload = std::move(payload);
    return frame;
}

Bytes u32(std::uint32_t value)
{
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

// A frame written by hand: body fields as given, length field computed.
Bytes handFrame(std::uint8_t version, std::uint8_t kind, std::uint64_t id, const std::string& selector,
                const Bytes& payload = {}, std::optional<std::uint16_t> selectorLength = std::nullopt)
{
    Bytes body{version, kind};
    for (int shift = 56; shift >= 0; shift -= 8) body.push_back(std::uint8_t(id >> shift));
    const std::uint16_t length = selectorLength.value_or(std::uint16_t(selector.size()));
    body.push_back(std::uint8_t(length >> 8));
    body.push_back(std::uint8_t(length));
    body.insert(body.end(), selector.begin(), selector.end());
    body.insert(body.end(), payload.begin(), payload.end());
    Bytes out = u32(std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<xpcwire::Frame> decodeAll(const Bytes& bytes, std::size_t chunk, FrameError* error = nullptr)
{
    FrameDecoder decoder;
    std::vector<xpcwire::Frame> frames;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        decoder.feed(bytes.data() + offset, std::min(chunk, bytes.size() - offset));
        xpcwire::Frame frame;
        while (decoder.next(frame) == FrameDecoder::Status::Frame) frames.push_back(frame);
    }
    if (error) *error = decoder.error();
    return frames;
}

}  // namespace

TEST(XPCWireFrames, EveryKindRoundTripsWholeAndInPieces)
{
    const std::vector<xpcwire::Frame> frames = {
        makeFrame(Kind::Request, 1, "getDetails:processIdentifier:withReply:", xpcsamples::sampleDetailsArchive()),
        makeFrame(Kind::Request, 2, std::string(xpcwire::maximumSelectorLength, 'x')),
        makeFrame(Kind::Request, 3, "r\xc3\xa9ponse:\xf0\x9f\x98\x80"),
        makeFrame(Kind::Reply, 1, "", ArchiveBuilder().boolean("b", true).bytes()),
        makeFrame(Kind::Reply, UINT64_MAX, ""),
        makeFrame(Kind::Failure, 9, ""),
    };
    Bytes stream;
    for (const auto& frame : frames) {
        const Bytes encoded = xpcwire::encode(frame);
        ASSERT_FALSE(encoded.empty()) << frame.selector;
        stream.insert(stream.end(), encoded.begin(), encoded.end());
    }
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(64), stream.size()}) {
        FrameError error = FrameError::None;
        EXPECT_EQ(decodeAll(stream, chunk, &error), frames) << "chunk " << chunk;
        EXPECT_EQ(error, FrameError::None);
    }
}

TEST(XPCWireFrames, IncompleteFrameWaitsForTheRest)
{
    const Bytes encoded = xpcwire::encode(makeFrame(Kind::Request, 5, "echo:", {1, 2, 3}));
    FrameDecoder decoder;
    decoder.feed(encoded.data(), encoded.size() - 1);
    xpcwire::Frame frame;
    EXPECT_EQ(decoder.next(frame), FrameDecoder::Status::NeedMore);
    EXPECT_EQ(decoder.buffered(), encoded.size() - 1);
    decoder.feed(&encoded.back(), 1);
    ASSERT_EQ(decoder.next(frame), FrameDecoder::Status::Frame);
    EXPECT_EQ(frame.payload, (Bytes{1, 2, 3}));
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(XPCWireFrames, MalformedFramesAreRejectedWithTheirReason)
{
    struct Case {
        const char* name;
        Bytes bytes;
        FrameError expected;
    };
    const Bytes archive = ArchiveBuilder().bytes();
    const std::vector<Case> cases = {
        {"body shorter than header", Bytes{0, 0, 0, 5, 1, 1, 0, 0, 0}, FrameError::BodyTooShort},
        {"version 0", handFrame(0, 1, 1, "echo:"), FrameError::UnsupportedVersion},
        {"version 2", handFrame(2, 1, 1, "echo:"), FrameError::UnsupportedVersion},
        {"kind 0", handFrame(1, 0, 1, "echo:"), FrameError::UnknownKind},
        {"kind 4", handFrame(1, 4, 1, "echo:"), FrameError::UnknownKind},
        {"request id 0", handFrame(1, 1, 0, "echo:"), FrameError::ZeroRequestId},
        {"selector too long", handFrame(1, 1, 1, std::string(257, 'a')), FrameError::SelectorTooLong},
        {"selector overruns body", handFrame(1, 1, 1, "ab", {}, 3), FrameError::SelectorOverrunsBody},
        {"overlong selector byte", handFrame(1, 1, 1, "\xc0\xaf"), FrameError::SelectorNotUtf8},
        {"surrogate in selector", handFrame(1, 1, 1, "\xed\xa0\x80"), FrameError::SelectorNotUtf8},
        {"truncated selector", handFrame(1, 1, 1, "ok\xe2\x82"), FrameError::SelectorNotUtf8},
        {"NUL in selector", handFrame(1, 1, 1, std::string("a\0b", 3)), FrameError::SelectorHasControlCharacter},
        {"newline in selector", handFrame(1, 1, 1, "a\nb"), FrameError::SelectorHasControlCharacter},
        {"request without selector", handFrame(1, 1, 1, "", archive), FrameError::MissingSelector},
        {"reply with selector", handFrame(1, 2, 1, "echo:", archive), FrameError::UnexpectedSelector},
        {"failure with payload", handFrame(1, 3, 1, "", {1}), FrameError::UnexpectedPayload},
    };
    for (const Case& c : cases) {
        FrameError error = FrameError::None;
        EXPECT_TRUE(decodeAll(c.bytes, c.bytes.size(), &error).empty()) << c.name;
        EXPECT_EQ(error, c.expected) << c.name << ": " << xpcwire::describe(error);
    }
}

TEST(XPCWireFrames, OversizedLengthFailsBeforeAnyBodyArrives)
{
    FrameDecoder decoder;
    const Bytes length = u32(std::uint32_t(xpcwire::maximumBodyLength + 1));
    decoder.feed(length.data(), 2);
    EXPECT_FALSE(decoder.failed());
    decoder.feed(length.data() + 2, 2);
    EXPECT_EQ(decoder.error(), FrameError::BodyTooLong);
    EXPECT_EQ(decoder.buffered(), 0u);
    // Nothing more is kept, and the decoder stays failed even for good bytes.
    const Bytes good = xpcwire::encode(makeFrame(Kind::Failure, 1, ""));
    decoder.feed(good.data(), good.size());
    xpcwire::Frame frame;
    EXPECT_EQ(decoder.next(frame), FrameDecoder::Status::Error);
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(XPCWireFrames, LargestPayloadPassesAndOneMoreByteDoesNot)
{
    Bytes payload(xpcwire::maximumPayloadLength, 0x5a);
    auto frame = makeFrame(Kind::Reply, 1, "", payload);
    const Bytes encoded = xpcwire::encode(frame);
    ASSERT_FALSE(encoded.empty());
    FrameError error = FrameError::None;
    const auto decoded = decodeAll(encoded, 1 << 16, &error);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].payload.size(), payload.size());

    frame.payload.push_back(0);
    EXPECT_TRUE(xpcwire::encode(frame).empty());
    EXPECT_EQ(xpcwire::validate(frame), FrameError::PayloadTooLong);
}

TEST(XPCWireFrames, EncoderRefusesWhatTheDecoderWouldReject)
{
    const std::vector<std::pair<xpcwire::Frame, FrameError>> cases = {
        {makeFrame(Kind::Request, 0, "echo:"), FrameError::ZeroRequestId},
        {makeFrame(Kind::Request, 1, ""), FrameError::MissingSelector},
        {makeFrame(Kind::Reply, 1, "echo:"), FrameError::UnexpectedSelector},
        {makeFrame(Kind::Failure, 1, "", {1}), FrameError::UnexpectedPayload},
        {makeFrame(Kind::Request, 1, "bad\xff"), FrameError::SelectorNotUtf8},
        {makeFrame(Kind(9), 1, "echo:"), FrameError::UnknownKind},
    };
    for (const auto& [frame, expected] : cases) {
        EXPECT_EQ(xpcwire::validate(frame), expected) << xpcwire::describe(expected);
        EXPECT_TRUE(xpcwire::encode(frame).empty()) << xpcwire::describe(expected);
    }
}

TEST(XPCWireUtf8, StrictDecodingTable)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii", true},
        {std::string("nul\0inside", 10), true},
        {"\xc3\xa9", true},                  // U+00E9
        {"\xe2\x82\xac", true},              // U+20AC
        {"\xef\xbf\xbf", true},              // U+FFFF
        {"\xf0\x9f\x98\x80", true},          // U+1F600
        {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
        {"\x80", false},                     // lone continuation
        {"\xc0\x80", false},                 // overlong NUL
        {"\xc1\xbf", false},                 // overlong two-byte
        {"\xe0\x80\xaf", false},             // overlong three-byte
        {"\xf0\x80\x80\xaf", false},         // overlong four-byte
        {"\xed\xa0\x80", false},             // U+D800
        {"\xed\xbf\xbf", false},             // U+DFFF
        {"\xf4\x90\x80\x80", false},         // U+110000
        {"\xf5\x80\x80\x80", false},         // lead beyond range
        {"\xff", false},
        {"\xe2\x82", false},                 // truncated
        {"\xe2\x28\xa1", false},             // bad continuation
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(xpcwire::isValidUtf8(text), valid) << testing::PrintToString(text);
    }
}

TEST(XPCWireArchive, FramingRulesTable)
{
    auto withBody = [](std::uint32_t count, const Bytes& entries) {
        Bytes out{'H', 'V', 'K', 'A', 1};
        const Bytes n = u32(count);
        out.insert(out.end(), n.begin(), n.end());
        out.insert(out.end(), entries.begin(), entries.end());
        return out;
    };
    Bytes trailing = ArchiveBuilder().integer("n", 1).bytes();
    trailing.push_back(0);
    Bytes badMagic = ArchiveBuilder().bytes();
    badMagic[0] = 'X';
    Bytes badVersion = ArchiveBuilder().bytes();
    badVersion[4] = 2;
    Bytes truncated = xpcsamples::sampleDetailsArchive();
    truncated.pop_back();

    const std::vector<std::tuple<const char*, Bytes, bool>> cases = {
        {"empty archive", ArchiveBuilder().bytes(), true},
        {"record", xpcsamples::sampleDetailsArchive(), true},
        {"every type", ArchiveBuilder().string("s", "").boolean("b", true).integer("i", -1).real("d", 1.5)
                           .stringArray("a", {}).bytes(), true},
        {"depth 16", ArchiveBuilder().nestedArray("deep", 16).bytes(), true},
        {"depth 17", ArchiveBuilder().nestedArray("deep", 17).bytes(), false},
        {"nothing", Bytes{}, false},
        {"bad magic", badMagic, false},
        {"bad version", badVersion, false},
        {"truncated", truncated, false},
        {"trailing byte", trailing, false},
        {"count beyond the bytes", withBody(1000, {}), false},
        {"Boolean byte 2", ArchiveBuilder().raw("b", {'B', 2}).bytes(), false},
        {"unknown tag", ArchiveBuilder().raw("x", {'Z', 0}).bytes(), false},
        {"key not UTF-8", ArchiveBuilder().boolean("\xff", true).bytes(), false},
        {"string not UTF-8", ArchiveBuilder().string("s", "\xed\xa0\x80").bytes(), false},
        {"string length beyond the bytes", ArchiveBuilder().raw("s", {'S', 0, 0, 0, 9, 'a'}).bytes(), false},
        {"array count beyond the bytes", ArchiveBuilder().raw("a", {'A', 0, 0, 1, 0}).bytes(), false},
        {"duplicate key", ArchiveBuilder().boolean("k", true).boolean("k", false).bytes(), false},
    };
    for (const auto& [name, bytes, valid] : cases) {
        EXPECT_EQ(xpcwire::checkKeyedArchive(bytes), valid) << name;
    }
}

// The same properties the fuzz target checks, over deterministic mutations
// of the samples: flips, overwrites, insertions, deletions, truncations and
// edits of length fields.
TEST(XPCWireMutation, SeededMutationsKeepEveryDecoderProperty)
{
    std::vector<Bytes> seeds = xpcsamples::sampleFrames();
    seeds.push_back(xpcsamples::sampleDetailsArchive());
    std::mt19937 random(20261221);
    int accepted = 0;
    for (int round = 0; round < 30000; ++round) {
        Bytes input = seeds[random() % seeds.size()];
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = random() % input.size();
            switch (random() % 7) {
            case 0: input[at] ^= std::uint8_t(1u << (random() % 8)); break;
            case 1: input[at] = std::uint8_t(random()); break;
            case 2: input.insert(input.begin() + std::ptrdiff_t(at), std::uint8_t(random())); break;
            case 3: input.erase(input.begin() + std::ptrdiff_t(at)); break;
            case 4: input.resize(at); break;
            case 5: {  // a big-endian length field somewhere
                const std::uint32_t value = random() % 3 == 0 ? 0xffffffffu : std::uint32_t(random() % 600);
                for (int k = 0; k < 4 && at + std::size_t(k) < input.size(); ++k)
                    input[at + std::size_t(k)] = std::uint8_t(value >> (24 - 8 * k));
                break;
            }
            case 6: {  // a piece of another seed spliced in
                const Bytes& other = seeds[random() % seeds.size()];
                const std::size_t from = random() % other.size();
                const std::size_t count = std::min<std::size_t>(random() % 32, other.size() - from);
                input.insert(input.begin() + std::ptrdiff_t(at), other.begin() + std::ptrdiff_t(from),
                             other.begin() + std::ptrdiff_t(from + count));
                break;
            }
            }
        }
        const std::string failure = xpcsamples::exerciseWireDecoders(input.data(), input.size());
        ASSERT_EQ(failure, "") << "round " << round;
        if (xpcwire::checkKeyedArchive(input)) ++accepted;
    }
    // The run reached both sides of the archive check.
    EXPECT_GT(accepted, 0);
}
