#pragma once

// Qt-free helpers around the byte form: an archive builder, well-formed
// sample frames, and the decoder exercise that the fuzz target and the
// seeded mutation test both run.

#include "../XPCWire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xpcsamples {

using Bytes = std::vector<std::uint8_t>;

// Writes keyed-archive bytes (entries in the order added).
class ArchiveBuilder {
public:
    ArchiveBuilder& string(const std::string& key, const std::string& value);
    ArchiveBuilder& boolean(const std::string& key, bool value);
    ArchiveBuilder& integer(const std::string& key, std::int64_t value);
    ArchiveBuilder& real(const std::string& key, double value);
    ArchiveBuilder& stringArray(const std::string& key, const std::vector<std::string>& values);
    // An array nested `depth` levels deep (depth 1: an empty array).
    ArchiveBuilder& nestedArray(const std::string& key, int depth);
    // Raw bytes as the next entry's value (tag included), for broken archives.
    ArchiveBuilder& raw(const std::string& key, const Bytes& value);

    Bytes bytes() const;

private:
    std::uint32_t m_count = 0;
    Bytes m_entries;
};

// A record as the helper sends it: paths, titles, components, flags.
Bytes sampleDetailsArchive();

// Well-formed frames of every kind, encoded; a stream of several of them.
std::vector<Bytes> sampleFrames();

// Runs every decoder over `data` and checks what must hold whatever the
// input: a frame decoded from the bytes encodes back to the same bytes,
// feeding the bytes in pieces decodes the same frames as feeding them at
// once, an accepted archive stays accepted as a frame payload. Answers an
// empty string, or what did not hold.
std::string exerciseWireDecoders(const std::uint8_t* data, std::size_t size);

}  // namespace xpcsamples
