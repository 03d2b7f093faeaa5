// The companions' text toolkit: the one UTF-8 check every companion uses, the
// escaped form in which they show names anybody may choose (no name forges a
// line or a control sequence, and no two names look alike), and the
// formatter, which never cuts.
#include "common/text_shown.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvu {
namespace {

// Utf8Length measures only the first character of the text and gives 0 when there is none or it is
// malformed. The cases sit on both sides of each limit: E0 82 9B, for example, has the right shape
// but decodes to 9B, which fits in two bytes, so it is refused. A literal is split where a letter
// such as A follows a \x escape, since the escape would otherwise take it in as a further hex
// digit.
TEST(Utf8LengthTest, WellFormedSequencesOnly) {
  struct Case {
    const char* name;
    std::string text;
    size_t length;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII, then more", "ab", 1},
      {"NUL", std::string(1, '\0'), 1},
      {"2 bytes: U+0080, the lowest", "\xC2\x80", 2},
      {"2 bytes: U+07FF, the highest", "\xDF\xBF", 2},
      {"3 bytes: U+0800, the lowest", "\xE0\xA0\x80", 3},
      {"3 bytes: U+20AC, then more", "\xE2\x82\xAC!", 3},
      {"3 bytes: U+D7FF, below the surrogates", "\xED\x9F\xBF", 3},
      {"3 bytes: U+E000, above the surrogates", "\xEE\x80\x80", 3},
      {"4 bytes: U+10000, the lowest", "\xF0\x90\x80\x80", 4},
      {"4 bytes: U+10FFFF, the highest", "\xF4\x8F\xBF\xBF", 4},
      {"overlong 2 bytes: '/' as C0 AF", "\xC0\xAF", 0},
      {"overlong 2 bytes: C1 BF", "\xC1\xBF", 0},
      {"overlong 3 bytes: U+009B as E0 82 9B", "\xE0\x82\x9B", 0},
      {"overlong 4 bytes: F0 8F BF BF", "\xF0\x8F\xBF\xBF", 0},
      {"surrogate U+D800", "\xED\xA0\x80", 0},
      {"surrogate U+DFFF", "\xED\xBF\xBF", 0},
      {"beyond U+10FFFF: F4 90 80 80", "\xF4\x90\x80\x80", 0},
      {"beyond U+10FFFF: lead F5", "\xF5\x80\x80\x80", 0},
      {"lead FF", "\xFF", 0},
      {"a lone continuation byte", "\x80", 0},
      {"truncated 2 bytes", "\xC3", 0},
      {"truncated 3 bytes", "\xE2\x82", 0},
      {"truncated 4 bytes", "\xF0\x9F\x98", 0},
      {"broken by ASCII",
       "\xE2\x82"
       "A",
       0},
      {"broken by a new lead", "\xF0\x9F\xC3\xA9", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8Length(c.text), c.length) << c.name;
}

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
      {"right-to-left override",
       "\xE2\x80\xAE"
       "txt.exe",
       "\\u202etxt.exe"},
      {"isolates, marks, zero widths",
       "a\xE2\x81\xA7\xE2\x80\x8F\xE2\x80\x8D\xEF\xBB\xBF"
       "b",
       "a\\u2067\\u200f\\u200d\\ufeffb"},
      {"soft hyphen, line separator",
       "a\xC2\xAD"
       "b\xE2\x80\xA8",
       "a\\u00adb\\u2028"},
      {"a tag and an unassigned code point", "\xF3\xA0\x80\x81\xCD\xB8", "\\U000e0001\\u0378"},
      {"wide and combining characters stay",
       "\xE4\xB8\xAD"
       "e\xCC\x81",
       "\xE4\xB8\xAD"
       "e\xCC\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedText(c.text), c.shown) << c.name;
}

// The names come in groups that are easily confused: bytes a terminal may draw as the same
// replacement character, a raw character beside its typed escape, and a zero width space beside
// nothing. Two names shown alike would merge in the set and make it smaller than the list.
TEST(EscapedTextTest, NamesThatDifferAreShownApart) {
  const std::string names[] = {"x\xFFy", "x\xFEy",        "x\xEF\xBF\xBDy", "x\\xffy",
                               "x\ny",   "x\\x0ay",       "x\xE2\x80\xAEy", "x\\u202ey",
                               "xy",     "x\xE2\x80\x8By"};
  std::set<std::string> shown;
  for (const std::string& name : names) shown.insert(EscapedText(name));
  EXPECT_EQ(shown.size(), std::size(names));
}

// The columns a terminal draws, as wcwidth has them, whatever the locale the
// program runs in (tests run in "C").
TEST(ColumnsTest, AsTheTerminalDrawsThem) {
  // The cut keeps whole characters only. Two wide characters take 4 columns, so a cut at 3 leaves
  // one of them and a column unused, and an emoji does not fit into 1 at all. A combining mark
  // takes no column and stays with its letter, and a malformed byte counts as one column.
  struct Case {
    const char* name;
    std::string text;
    int columns;
    int cut_at;       // a width to cut at
    std::string cut;  // what is left of the text at it
  } cases[] = {
      {"ASCII", "alice", 5, 3, "ali"},
      {"accents", "\xC3\xA9t\xC3\xA9", 3, 2, "\xC3\xA9t"},
      {"wide (CJK)", "\xE4\xB8\xAD\xE6\x96\x87", 4, 3, "\xE4\xB8\xAD"},
      {"emoji", "\xF0\x9F\x98\x80!", 3, 1, ""},
      {"combining acute",
       "e\xCC\x81"
       "x",
       2, 1, "e\xCC\x81"},
      {"a byte that is no UTF-8", "\xA0\xBF", 2, 1, "\xA0"},
      {"empty", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Columns(c.text), c.columns) << c.name;
    EXPECT_EQ(CutToColumns(c.text, c.cut_at), c.cut) << c.name;
  }
}

// The limit counts characters, not bytes, and the three-byte mark comes on top of it: 8000 letters
// cut at 128 give 128 + 3 = 131 bytes. A text exactly at the limit gets no mark, and a malformed
// byte counts as a character.
TEST(ShortenedTest, CutsAtACharacterWithAMark) {
  EXPECT_EQ(Shortened("abcdef", 3), "abc\xE2\x80\xA6");
  EXPECT_EQ(Shortened("abc", 3), "abc");
  EXPECT_EQ(Shortened("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9\xE2\x80\xA6");
  EXPECT_EQ(Shortened("\xFF\xFFx", 1), "\xFF\xE2\x80\xA6");
  EXPECT_EQ(Shortened(std::string(8000, 'n'), 128).size(), 131u);
}

// The 1000 letters would overrun a small fixed buffer, and the closing tag after them shows that
// the end arrives too. 1LL << 40 does not fit in 32 bits, so it needs %lld.
TEST(FormatTest, NeverCutsALongText) {
  const std::string name(1000, 'n');
  const std::string text = Format("<td class=\"%s\">%d of %lld</td>", name.c_str(), 7, 1LL << 40);
  EXPECT_EQ(text, "<td class=\"" + name + "\">7 of 1099511627776</td>");
  EXPECT_EQ(Format("%s", ""), "");
}

}  // namespace
}  // namespace korvu
