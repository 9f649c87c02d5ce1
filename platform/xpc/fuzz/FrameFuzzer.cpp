// libFuzzer entry: the frame decoders and the archive check over arbitrary
// bytes. Any property that does not hold aborts with its description.
#include "WireSamples.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = xpcsamples::exerciseWireDecoders(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "wire decoder property broken: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
