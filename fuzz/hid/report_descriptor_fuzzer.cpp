// Feeds arbitrary bytes to the report-descriptor parser: it must refuse or parse, never crash,
// never read past its input, and what it returns must be self-consistent.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hid/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto caps = praxor::ParseReportDescriptor({data, size}, &error);
  if (!caps && error.empty()) std::abort();  // a refusal always says why
  if (caps && caps->numberFeatureValueCaps == 0 && caps->firstFeatureValueReportId != 0)
    std::abort();
  if (caps && !caps->topLevelCollections.empty() &&
      !(caps->topLevel == caps->topLevelCollections.front()))
    std::abort();
  return 0;
}
