// Runs korvu-measure and a real korvu on the same files, for the black-box
// tests of the measuring tool: what the tool says, and what the server
// decides for the same request.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/program_run.h"

namespace korvu::test {

// Runs korvu-measure with `args` in `cwd`.
ProgramRun RunMeasure(const std::vector<std::string>& args, const std::string& cwd = ".",
                      std::chrono::milliseconds timeout = DefaultWait);

// The one JSON object korvu-measure --json --dir DIR prints for `file`.
nlohmann::json MeasureJson(const std::string& dir, const std::string& file);

// Sends "alice NAME" to `korvu` until the server takes it (it asks to try
// again while another request is being measured) and returns everything the
// console printed for it up to its end: "current ti = " on admission, or
// the refusal on the board. `decision` is "fits" or the refusal's reason
// ("paper low", "Print Queue is full", ...); it is known by a change of the
// board's message, so ask for it only while the board shows no refusal.
std::string Submit(KorvuProcess& korvu, const std::string& name, std::string* decision = nullptr,
                   std::chrono::milliseconds timeout = DefaultWait);

}  // namespace korvu::test
