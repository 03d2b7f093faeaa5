// What korvu-web serves, route by route: the pictures of the printers at one
// moment (the page, the JSON, the event of the cards, the metrics) and the
// reply to a request's path over them. Pure functions of their arguments, so
// the routes are tested without a socket.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_server.h"
#include "job_log_counts.h"
#include "web_render.h"

namespace korvu {

// Everything served of the printers at one moment. Built by the watch and
// handed whole to the I/O thread, which serves it until the next one comes.
struct Pictures {
  std::string page;
  std::string json;
  std::map<std::string, std::string> printer_json;  // by name
  std::string event;                                // the cards as one event
  std::string metrics;
};

// The pictures of `printers`, the event numbered `version`.
std::shared_ptr<const Pictures> DrawPictures(const std::vector<Printer>& printers, UserLabels users,
                                             unsigned long long version);

// `text` with each %XX taken for its byte; nothing when a % is not followed
// by two hexadecimal digits.
std::optional<std::string> PercentDecoded(std::string_view text);

// The reply to `path` (without its query) over `pictures`; 404 for a path
// that is no route. Each body is a part of `pictures`, or a built-in asset,
// kept alive by the reply. Runs on the I/O thread, which owns `pictures`.
HttpReply Route(const std::shared_ptr<const Pictures>& pictures, std::string_view path);

}  // namespace korvu
