// The readers of the job log's lines and of the status record, on any bytes:
// korvu-report reads logs that anyone may have written into, and start-up
// reads the status record a killed run left. Neither may crash or take
// without bound; a text read as a record must write back as text that reads
// as the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rules/job_log_format.h"
#include "rules/status_format.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  if (const auto record = korvu::ParseLogLine(text, problem)) {
    const std::string line = korvu::LogLine(*record);
    const auto again = korvu::ParseLogLine(line, problem);
    Check(again.has_value());
    Check(korvu::LogLine(*again) == line);
  } else {
    Check(!problem.empty());
  }
  if (const auto status = korvu::ParseStatus(text, problem)) {
    const std::string written = korvu::StatusText(*status);
    const auto again = korvu::ParseStatus(written, problem);
    Check(again.has_value());
    Check(korvu::StatusText(*again) == written);
  } else {
    Check(!problem.empty());
  }
  return 0;
}
