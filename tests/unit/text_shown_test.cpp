// The escaped form in which the companions show names anybody may choose:
// no name forges a line or a control sequence, and no two names look alike.
#include "common/text_shown.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvu {
namespace {

TEST(EscapedTextTest, ControlsAndBytesThatAreNoUtf8) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "report.txt", "report.txt"},
      {"UTF-8 and blanks", "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC 1.txt",
       "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC 1.txt"},
      {"a forged line", "a.txt: 0 lines\n  admission: fits now",
       "a.txt: 0 lines\\x0a  admission: fits now"},
      {"escape, tab, carriage return, DEL", "\x1b[2J\t\r\x7f", "\\x1b[2J\\x09\\x0d\\x7f"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"C1 as UTF-8 and as a lone byte",
       "a\xC2\x9B"
       "2Jb\x9B",
       "a\\xc2\\x9b2Jb\\x9b"},
      {"no UTF-8", "x\xFFy\xC3", "x\\xffy\\xc3"},
      {"overlong and surrogate", "\xE0\x80\xAF\xED\xA0\x80", "\\xe0\\x80\\xaf\\xed\\xa0\\x80"},
      {"a backslash", "a\\x0ab", "a\\\\x0ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedText(c.text), c.shown) << c.name;
}

TEST(EscapedTextTest, NamesThatDifferAreShownApart) {
  const std::string names[] = {"x\xFFy", "x\xFEy", "x\xEF\xBF\xBDy", "x\\xffy", "x\ny", "x\\x0ay"};
  std::set<std::string> shown;
  for (const std::string& name : names) shown.insert(EscapedText(name));
  EXPECT_EQ(shown.size(), std::size(names));
}

}  // namespace
}  // namespace korvu
