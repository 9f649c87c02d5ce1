// Writes the sample frames and archives as the fuzzer's seed corpus.
#include "WireSamples.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    std::vector<xpcsamples::Bytes> seeds = xpcsamples::sampleFrames();
    seeds.push_back(xpcsamples::sampleDetailsArchive());
    int index = 0;
    for (const xpcsamples::Bytes& seed : seeds) {
        const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(index++);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return 1;
        std::fwrite(seed.data(), 1, seed.size(), file);
        std::fclose(file);
    }
    return 0;
}
