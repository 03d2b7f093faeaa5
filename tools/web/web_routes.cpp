/*
 * Draws the printers into finished strings ahead of time and answers requests by choosing among
 * them. DrawPictures does the rendering for a set of printers; Route renders nothing, it compares
 * the path and at most looks one name up. A reply shares ownership of the pictures it was given,
 * so a set replaced meanwhile stays in memory until its last reply lets go.
 */
#include "web_routes.h"

#include "web_assets.h"
#include "web_metrics.h"

namespace korvu {

std::shared_ptr<const Pictures> DrawPictures(const std::vector<Printer>& printers, UserLabels users,
                                             unsigned long long version) {
  auto next = std::make_shared<Pictures>();
  next->page = PageHtml(printers);
  next->json = JsonText(PrintersJson(printers));
  for (const Printer& printer : printers) {
    next->printer_json[printer.name] = JsonText(PrinterJson(printer));
  }
  // The blank line ends the event, and a raw line break inside the JSON would cut its data line
  // short, so JsonText has to yield a single line.
  next->event = "id: " + std::to_string(version) + "\nevent: board\ndata: " +
                JsonText({{"version", version}, {"html", CardsHtml(printers)}}) + "\n\n";
  next->metrics = MetricsText(printers, users);
  return next;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A % near the end gives a short substring, not a throw: "a%2" yields "2", whose size fails
    // the test.
    const std::string hex(text.substr(i + 1, 2));
    if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != hex.npos) {
      return std::nullopt;
    }
    out += static_cast<char>(std::stoi(hex, nullptr, 16));
    i += 2;
  }
  return out;
}

HttpReply Route(const std::shared_ptr<const Pictures>& pictures, std::string_view path) {
  static const auto script = std::make_shared<const std::string>(PageScript);
  static const auto style = std::make_shared<const std::string>(PageStyle);
  static const auto icon = std::make_shared<const std::string>(PageIcon);
  static const auto not_found = std::make_shared<const std::string>("404\n");
  // A part of the pictures, kept alive by them.
  auto part = [&pictures](const std::string& text) {
    // Points at one string but shares the count of the whole set, so no body is copied; `text`
    // must live inside *pictures.
    return std::shared_ptr<const std::string>(pictures, &text);
  };
  constexpr std::string_view PrinterRoute = "/api/printers/";
  if (path == "/") return {200, "text/html; charset=utf-8", part(pictures->page)};
  if (path == "/app.js") return {200, "text/javascript; charset=utf-8", script};
  if (path == "/style.css") return {200, "text/css; charset=utf-8", style};
  if (path == "/favicon.svg") return {200, "image/svg+xml", icon};
  if (path == "/api/printers") return {200, "application/json", part(pictures->json)};
  if (path == "/events") return {200, "text/event-stream", part(pictures->event), true};
  if (path == "/metrics") {
    return {200, "text/plain; version=0.0.4; charset=utf-8", part(pictures->metrics)};
  }
  // Decoding comes after the prefix match, so a name holding a slash can be asked for as %2F. A
  // malformed escape or an unknown name falls through to the 404.
  if (path.substr(0, PrinterRoute.size()) == PrinterRoute) {
    const std::optional<std::string> name = PercentDecoded(path.substr(PrinterRoute.size()));
    if (name) {
      const auto printer = pictures->printer_json.find(*name);
      if (printer != pictures->printer_json.end()) {
        return {200, "application/json", part(printer->second)};
      }
    }
  }
  return {404, "text/plain; charset=utf-8", not_found};
}

}  // namespace korvu
