// The extraction service: started by the helper's side with one end of a
// socket pair, it answers the helper's requests until that connection ends.

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "HalvikInfoExtractorService/InfoExtractorService.h"
#include "linux/LinuxDesktop.h"

#if defined(HALVIK_SERVICE_HAS_EXTRACTORS) && __has_include("HalvikInfoExtractorService/extractors/ExtractorTable.h")
#include "HalvikInfoExtractorService/extractors/ExtractorTable.h"
#define HALVIK_SERVICE_REGISTERS_EXTRACTORS 1
#endif

int main(int argc, char** argv)
{
    // HALVIK_DESKTOP unset (or "linux"): the real desktop, where other
    // applications' scripting answers nothing.
    registerLinuxDesktop();
#ifdef HALVIK_SERVICE_REGISTERS_EXTRACTORS
    HVAppleScriptInfoExtractorRegistry::setRegistrationTable(&registerAppleScriptInfoExtractors);
#endif
    return InfoExtractorServiceProcess::run(argc, argv);
}
