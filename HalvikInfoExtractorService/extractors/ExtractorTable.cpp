#include "extractors/ExtractorTable.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/HVAirmailInfoExtractor.h"
#include "extractors/HVBBEditInfoExtractor.h"
#include "extractors/HVChromeInfoExtractor.h"
#include "extractors/HVCodaInfoExtractor.h"
#include "extractors/HVDevonThinkInfoExtractor.h"
#include "extractors/HVFinderInfoExtractor.h"
#include "extractors/HVHalvikCustomInfoExtractor.h"
#include "extractors/HVLegacySafariInfoExtractor.h"
#include "extractors/HVMailInfoExtractor.h"
#include "extractors/HVMarsEditInfoExtractor.h"
#include "extractors/HVNotePlanInfoExtractor.h"
#include "extractors/HVOfficeInfoExtractor.h"
#include "extractors/HVOrionInfoExtractor.h"
#include "extractors/HVOutlookInfoExtractor.h"
#include "extractors/HVPostboxInfoExtractor.h"
#include "extractors/HVSparkInfoExtractor.h"
#include "extractors/HVWindowTitleInfoExtractor.h"

namespace {

template <AdoptsAppleScriptInfoExtractor T>
AppleScriptInfoExtractorRow row()
{
    return AppleScriptInfoExtractorRow{HVAppleScriptInfoExtractorClass::of<T>(), &T::load};
}

}  // namespace

QList<AppleScriptInfoExtractorRow> appleScriptInfoExtractorTable()
{
    return {
        row<HVDevonThinkInfoExtractor>(),
        row<HVChromeInfoExtractor>(),
        row<HVOfficeInfoExtractor>(),
        row<HVMailInfoExtractor>(),
        row<HVLegacySafariInfoExtractor>(),
        row<HVOrionInfoExtractor>(),
        row<HVMarsEditInfoExtractor>(),
        row<HVHalvikCustomInfoExtractor>(),
        row<HVOutlookInfoExtractor>(),
        row<HVWindowTitleInfoExtractor>(),
        row<HVBBEditInfoExtractor>(),
        row<HVFinderInfoExtractor>(),
        row<HVAirmailInfoExtractor>(),
        row<HVNotePlanInfoExtractor>(),
        row<HVPostboxInfoExtractor>(),
        row<HVSparkInfoExtractor>(),
        row<HVCodaInfoExtractor>(),
    };
}

void registerAppleScriptInfoExtractors()
{
    HVAppleScriptInfoExtractorRegistry::setCustomInfoExtractor<HVHalvikCustomInfoExtractor>();
    for (const AppleScriptInfoExtractorRow& extractor : appleScriptInfoExtractorTable()) extractor.load();
}
