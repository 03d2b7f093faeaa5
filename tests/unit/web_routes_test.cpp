// korvu-web's routes over one set of pictures: which path gets which part,
// with its type, and which gets 404.
#include "web_routes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvu {
namespace {

TEST(WebRoutesTest, EachPathItsPart) {
  auto pictures = std::make_shared<Pictures>();
  pictures->page = "PAGE";
  pictures->json = "ALL";
  // This key holds a space, a slash and a percent sign, so its row passes only if the route
  // decodes the escapes: "a%20b%2F%25" must become "a b/%".
  pictures->printer_json = {{"east", "EAST"}, {"a b/%", "ODD"}};
  pictures->event = "EVENT";
  pictures->metrics = "METRICS";
  const std::shared_ptr<const Pictures> shown = pictures;
  struct Case {
    const char* path;
    unsigned status;
    std::string type;
    std::string body;  // "" for a built-in asset, checked by its type only
    bool stream;
  };
  // The 404 rows hold the near misses: an empty or unknown printer name, a slash after a known
  // one, an escape cut short ("%2") or not hexadecimal ("%zz"), a longer word with the same
  // prefix, and an empty path.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", "PAGE", false},
      {"/app.js", 200, "text/javascript; charset=utf-8", "", false},
      {"/style.css", 200, "text/css; charset=utf-8", "", false},
      {"/favicon.svg", 200, "image/svg+xml", "", false},
      {"/api/printers", 200, "application/json", "ALL", false},
      {"/api/printers/east", 200, "application/json", "EAST", false},
      {"/api/printers/a%20b%2F%25", 200, "application/json", "ODD", false},
      {"/events", 200, "text/event-stream", "EVENT", true},
      {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "METRICS", false},
      {"/api/printers/", 404, "text/plain; charset=utf-8", "404\n", false},
      {"/api/printers/west", 404, "text/plain; charset=utf-8", "404\n", false},
      {"/api/printers/east/", 404, "text/plain; charset=utf-8", "404\n", false},
      {"/api/printers/%2", 404, "text/plain; charset=utf-8", "404\n", false},
      {"/api/printers/%zz", 404, "text/plain; charset=utf-8", "404\n", false},
      {"/api/printersx", 404, "text/plain; charset=utf-8", "404\n", false},
      {"/index.html", 404, "text/plain; charset=utf-8", "404\n", false},
      {"", 404, "text/plain; charset=utf-8", "404\n", false},
  };
  for (const Case& c : cases) {
    const HttpReply reply = Route(shown, c.path);
    // A failed EXPECT lets the loop go on, so the path is printed to tell which row failed.
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.type, c.type) << c.path;
    // ASSERT ends the test here on a null body, which the lines below would dereference.
    ASSERT_TRUE(reply.body) << c.path;
    if (c.body.empty()) {
      EXPECT_FALSE(reply.body->empty()) << c.path;
    } else {
      EXPECT_EQ(*reply.body, c.body) << c.path;
    }
    EXPECT_EQ(reply.stream, c.stream) << c.path;
  }
  // A reply keeps its part of the pictures alive after they are replaced.
  std::shared_ptr<const Pictures> current = std::make_shared<Pictures>(*shown);
  const HttpReply page = Route(current, "/");
  // The copy made from *shown had `current` as its one owner besides the reply, so after this
  // assignment "PAGE" can be read only if the reply shares ownership.
  current = std::make_shared<Pictures>();
  EXPECT_EQ(*page.body, "PAGE");
}

}  // namespace
}  // namespace korvu
