// What the package's pages point at. The manual pages of man/ and the guide
// installed as /usr/share/doc/korvu/README.md are read where the source tree
// is not, so every reference in them must lead to something the package
// ships: a manual page of man/ (scripts/check-package holds the package to
// exactly those pages and their programs), a file of /usr/share/doc/korvu,
// a section or an option of the page itself, or one of the few pages of the
// system's own manual named below. The tree's README is checked too, for its
// table of contents and its references to its own sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korvu {
namespace {

namespace fs = std::filesystem;

// What the package holds, as the install rules put it there.
struct Shipped {
  std::set<std::string> pages;  // "korvu.1", "korvu-web.1"
  std::set<std::string> docs;   // the files of /usr/share/doc/korvu
};

// Pages of other packages that the pages may name: getopt_long(3) and
// flock(2) are manpages-dev's.
const std::set<std::string> SystemPages = {"getopt_long.3", "flock.2"};

std::string ReadSource(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// CMakeLists.txt installs every file of packaging/ into the doc directory,
// the changelog compressed; every page of man/ goes into the manual.
Shipped ShippedFromTree(const fs::path& source) {
  Shipped shipped;
  for (const auto& entry : fs::directory_iterator(source / "man")) {
    shipped.pages.insert(entry.path().filename().string());
  }
  for (const auto& entry : fs::directory_iterator(source / "packaging")) {
    const std::string name = entry.path().filename().string();
    shipped.docs.insert(name == "changelog" ? "changelog.gz" : name);
  }
  return shipped;
}

// A manual page's source as the reader sees its words: the macros' arguments
// joined as the macros set them (.BR's without blanks), font changes and
// escapes gone, a line break between paragraphs and a blank between lines of
// one paragraph, so that "see" and the section it names on the next line
// read as one phrase. Sections maps each .SH and .SS name to its text.
struct ManText {
  std::string text;
  std::map<std::string, std::string> sections;
};

std::string Unescape(const std::string& groff) {
  static const std::pair<const char*, const char*> escapes[] = {
      {"\\fB", ""},   {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""},   {"\\-", "-"},
      {"\\%", ""},    {"\\&", ""},  {"\\:", ""},  {"\\(aq", "'"}, {"\\(dq", "\""},
      {"\\(bu", "*"}, {"\\ ", " "}, {"\\~", " "}, {"\\e", "\\"},
  };
  std::string text = groff;
  for (const auto& [from, to] : escapes) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, std::string(from).size(), to);
      at += std::string(to).size();
    }
  }
  return text;
}

std::vector<std::string> MacroArguments(const std::string& rest) {
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false, in_arg = false;
  for (char c : rest) {
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (c == ' ' && !quoted) {
      if (in_arg) args.push_back(arg);
      arg.clear();
      in_arg = false;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(arg);
  return args;
}

ManText ReadManPage(const std::string& source) {
  static const std::set<std::string> alternating = {"BR", "RB", "IR", "RI", "BI", "IB"};
  static const std::set<std::string> spaced = {"B", "I", "SM", "SB"};
  ManText man;
  std::string section;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    std::string words;
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) {
      words = line;
    } else {
      const size_t end = line.find(' ');
      const std::string macro = line.substr(1, end == std::string::npos ? end : end - 1);
      if (macro.rfind("\\\"", 0) == 0) continue;  // a comment
      const std::vector<std::string> args =
          MacroArguments(end == std::string::npos ? "" : line.substr(end + 1));
      const char* between = alternating.count(macro) != 0 ? "" : " ";
      for (const std::string& arg : args) words += (words.empty() ? "" : between) + arg;
      if (macro == "SH" || macro == "SS") {
        section = Unescape(words);
        man.sections[section];
        man.text += "\n" + section + "\n";
        continue;
      }
      if (alternating.count(macro) == 0 && spaced.count(macro) == 0) {
        man.text += "\n";  // .TP, .PP, .RS, .nf and the like
        continue;
      }
    }
    const std::string text = Unescape(words) + " ";
    man.text += text;
    if (!section.empty()) man.sections[section] += text;
  }
  return man;
}

// The heading texts of a Markdown file, outside its code blocks.
std::vector<std::pair<int, std::string>> Headings(const std::string& markdown) {
  std::vector<std::pair<int, std::string>> headings;
  bool code = false;
  std::istringstream lines(markdown);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) code = !code;
    if (code || line.empty() || line[0] != '#') continue;
    const size_t level = line.find_first_not_of('#');
    if (level == std::string::npos || line[level] != ' ') continue;
    headings.emplace_back(static_cast<int>(level), line.substr(level + 1));
  }
  return headings;
}

// The anchor a Markdown renderer gives a heading: lower case, backticks and
// punctuation dropped, blanks turned into hyphens.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(u));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

using Problems = std::vector<std::string>;

// Whether "Title" of a reference names a heading: the whole heading, or the
// part before its colon ("Watching the board" for "Watching the board:
// korvu-board").
bool NamesHeading(const std::vector<std::pair<int, std::string>>& headings,
                  const std::string& title) {
  return std::any_of(headings.begin(), headings.end(), [&](const auto& heading) {
    return heading.second == title || heading.second.rfind(title + ":", 0) == 0;
  });
}

template <typename Each>
void ForEachMatch(const std::string& text, const std::regex& pattern, Each each) {
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    each(*it);
  }
}

// A Markdown file's see "Title": each names one of its own headings.
void CheckSectionReferences(const std::string& markdown,
                            const std::vector<std::pair<int, std::string>>& headings,
                            Problems& problems) {
  static const std::regex see(R"(\bsee\s+"([^"]+)\")");
  ForEachMatch(markdown, see, [&](const std::smatch& m) {
    if (!NamesHeading(headings, m[1].str())) problems.push_back(m.str() + ": no such section");
  });
}

// References every installed text may make: manual pages by NAME(N), files
// of the doc directory by path; and none into the source tree, which the
// package does not ship.
void CheckShippedReferences(const std::string& text, const Shipped& shipped, Problems& problems) {
  static const std::regex page(R"(([A-Za-z][\w.-]*)\(([1-9])\))");
  ForEachMatch(text, page, [&](const std::smatch& m) {
    const std::string name = m[1].str() + "." + m[2].str();
    if (shipped.pages.count(name) == 0 && SystemPages.count(name) == 0) {
      problems.push_back(m.str() + ": no such manual page is shipped");
    }
  });
  static const std::regex doc(R"(/usr/share/doc/korvu/([\w.-]*\w))");
  ForEachMatch(text, doc, [&](const std::smatch& m) {
    if (shipped.docs.count(m[1].str()) == 0) problems.push_back(m.str() + ": not shipped");
  });
  static const std::regex tree(
      R"((^|[\s`(])((scripts|man|tests|tools|src|build|docs|bench|fuzz|packaging|cmake)/[\w./-]*))");
  ForEachMatch(text, tree, [&](const std::smatch& m) {
    problems.push_back(m[2].str() + ": a path of the source tree, which is not installed");
  });
}

Problems ManPageProblems(const std::string& source, const Shipped& shipped) {
  Problems problems;
  const ManText man = ReadManPage(source);
  CheckShippedReferences(man.text, shipped, problems);
  // The README a page may name is the installed one, by its path.
  static const std::regex readme(R"(\S*README\S*)");
  ForEachMatch(man.text, readme, [&](const std::smatch& m) {
    if (m.str().rfind("/usr/share/doc/korvu/README.md", 0) != 0) {
      problems.push_back(m.str() + ": name the installed guide, /usr/share/doc/korvu/README.md");
    }
  });
  static const std::regex section(R"(\b[Ss]ee ([A-Z][A-Z]+( [A-Z][A-Z]+)*)\b)");
  ForEachMatch(man.text, section, [&](const std::smatch& m) {
    if (man.sections.count(m[1].str()) == 0) {
      problems.push_back(m.str() + ": the page has no such section");
    }
  });
  static const std::regex option(R"(\b[Ss]ee \(?(--[a-z][a-z-]*))");
  ForEachMatch(man.text, option, [&](const std::smatch& m) {
    const auto options = man.sections.find("OPTIONS");
    if (options == man.sections.end() || options->second.find(m[1].str()) == std::string::npos) {
      problems.push_back(m.str() + ": the page's OPTIONS have no such option");
    }
  });
  return problems;
}

// The guide installed beside the copyright and the changelog.
Problems GuideProblems(const std::string& markdown, const Shipped& shipped) {
  Problems problems;
  CheckShippedReferences(markdown, shipped, problems);
  static const std::regex man(R"(\bman ([a-z][\w-]*))");
  ForEachMatch(markdown, man, [&](const std::smatch& m) {
    const std::string name = m[1].str();
    if (name == "page" || name == "pages") return;
    const bool found = std::any_of(shipped.pages.begin(), shipped.pages.end(),
                                   [&](auto& page) { return page.rfind(name + ".", 0) == 0; });
    if (!found) problems.push_back(m.str() + ": no such manual page is shipped");
  });
  CheckSectionReferences(markdown, Headings(markdown), problems);
  return problems;
}

// The tree's README: its contents link every section and only sections,
// its "see" names its own sections, and man/NAME.N its pages.
Problems ReadmeProblems(const std::string& markdown, const Shipped& shipped) {
  Problems problems;
  const auto headings = Headings(markdown);
  std::set<std::string> anchors;
  for (const auto& heading : headings) anchors.insert(Anchor(heading.second));
  std::set<std::string> linked;
  static const std::regex link(R"(\]\(#([^)]*)\))");
  ForEachMatch(markdown, link, [&](const std::smatch& m) {
    linked.insert(m[1].str());
    if (anchors.count(m[1].str()) == 0) problems.push_back(m.str() + ": no such section");
  });
  bool after_contents = false;
  for (const auto& [level, heading] : headings) {
    if (after_contents && level == 2 && linked.count(Anchor(heading)) == 0) {
      problems.push_back("## " + heading + ": missing from the contents");
    }
    if (heading == "Contents") after_contents = true;
  }
  CheckSectionReferences(markdown, headings, problems);
  static const std::regex page(R"(\bman/([\w.-]*\.[1-9])\b)");
  ForEachMatch(markdown, page, [&](const std::smatch& m) {
    if (shipped.pages.count(m[1].str()) == 0) problems.push_back(m.str() + ": no such page");
  });
  return problems;
}

std::string Listed(const Problems& problems) {
  std::string listed;
  for (const std::string& problem : problems) listed += "\n  " + problem;
  return listed;
}

const fs::path Source = KORVU_SOURCE_DIR;

TEST(DocReferencesTest, ManualPagesPointAtWhatThePackageShips) {
  const Shipped shipped = ShippedFromTree(Source);
  ASSERT_GE(shipped.pages.size(), 5U);
  for (const std::string& page : shipped.pages) {
    const Problems problems = ManPageProblems(ReadSource(Source / "man" / page), shipped);
    EXPECT_TRUE(problems.empty()) << "man/" << page << ":" << Listed(problems);
  }
}

TEST(DocReferencesTest, InstalledGuidePointsAtWhatThePackageShips) {
  const Shipped shipped = ShippedFromTree(Source);
  const Problems problems = GuideProblems(ReadSource(Source / "packaging/README.md"), shipped);
  EXPECT_TRUE(problems.empty()) << "packaging/README.md:" << Listed(problems);
}

TEST(DocReferencesTest, ReadmeContentsAndSectionsHold) {
  const Shipped shipped = ShippedFromTree(Source);
  const Problems problems = ReadmeProblems(ReadSource(Source / "README.md"), shipped);
  EXPECT_TRUE(problems.empty()) << "README.md:" << Listed(problems);
}

// The status record's fields as README's table of them names them (the
// backticked names of each row's first cell), and as korvu(1)'s section THE
// STATUS RECORD does (the bold words of each .TP tag). The package carries
// the page, so a field documented in one belongs in both.
std::set<std::string> ReadmeStatusFields(const std::string& markdown) {
  std::set<std::string> fields;
  const size_t start = markdown.find("\n### The status record\n");
  if (start == std::string::npos) return fields;
  const size_t end = markdown.find("\n#", start + 1);
  std::istringstream lines(markdown.substr(start, end - start));
  static const std::regex name("`([a-z_]+)`");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string cell = line.substr(0, line.find('|', 1));
    ForEachMatch(cell, name, [&](const std::smatch& m) { fields.insert(m[1].str()); });
  }
  return fields;
}

std::set<std::string> ManStatusFields(const std::string& groff) {
  std::set<std::string> fields;
  const size_t start = groff.find("\n.SH THE STATUS RECORD\n");
  if (start == std::string::npos) return fields;
  const size_t end = groff.find("\n.SH ", start + 1);
  std::istringstream lines(groff.substr(start, end - start));
  bool tag = false;
  for (std::string line; std::getline(lines, line);) {
    if (tag && (line.rfind(".B ", 0) == 0 || line.rfind(".BR ", 0) == 0)) {
      const std::vector<std::string> args = MacroArguments(line.substr(line.find(' ') + 1));
      for (size_t i = 0; i < args.size(); i += 2) fields.insert(args[i]);  // the bold ones
    }
    tag = line == ".TP";
  }
  return fields;
}

TEST(DocReferencesTest, StatusRecordFieldsAreTheSameInReadmeAndManualPage) {
  const std::set<std::string> readme = ReadmeStatusFields(ReadSource(Source / "README.md"));
  EXPECT_GE(readme.size(), 10U);
  EXPECT_EQ(ManStatusFields(ReadSource(Source / "man/korvu.1")), readme)
      << "README's \"The status record\" and korvu(1)'s THE STATUS RECORD list other fields";
}

// The checks find what they are for: each source below holds one reference
// that leads nowhere, beside ones that hold.
TEST(DocReferencesTest, EachKindOfDanglingReferenceIsFound) {
  const Shipped shipped = {{"korvu.1", "korvu-web.1"}, {"README.md", "copyright", "changelog.gz"}};
  const std::string page = ".TH X 1\n.SH OPTIONS\n.TP\n.B \\-\\-listen\n.SH EXAMPLES\n";
  const std::string readme =
      "# K\n## Contents\n- [Install](#install)\n  - [The job log](#the-job-log)\n"
      "## Install\n### The job log\n";
  struct Case {
    const char* name;
    Problems (*check)(const std::string&, const Shipped&);
    std::string source;
    std::string problem;  // "" when every reference holds
  } cases[] = {
      {"page: pages and sections that exist", ManPageProblems,
       page + "See\n.BR korvu\\-web (1)\nand\n.BR getopt_long (3);\nsee\n.B EXAMPLES\nand "
              "\\fBkorvu\\fR(1); see\n.BR \\-\\-listen ;\n.I /usr/share/doc/korvu/README.md\n",
       ""},
      {"page: a page not shipped", ManPageProblems, page + ".BR korvu\\-print (1)\n",
       "korvu-print(1): no such manual page is shipped"},
      {"page: the tree's README", ManPageProblems,
       page + "Its format is described in the README.\n",
       "README.: name the installed guide, /usr/share/doc/korvu/README.md"},
      {"page: a section across a line break", ManPageProblems,
       page + "see\n.B THE STATUS RECORD\nbelow.\n",
       "see THE STATUS RECORD: the page has no such section"},
      {"page: an option it lacks", ManPageProblems, page + "(see\n.BR \\-\\-max\\-connections )\n",
       "see --max-connections: the page's OPTIONS have no such option"},
      {"page: a doc file not shipped", ManPageProblems, page + ".I /usr/share/doc/korvu/NEWS.gz\n",
       "/usr/share/doc/korvu/NEWS.gz: not shipped"},
      {"page: a path of the tree", ManPageProblems, page + "See man -l man/korvu.1 in the tree.\n",
       "man/korvu.1: a path of the source tree, which is not installed"},
      {"guide: pages, sections and files that exist", GuideProblems,
       "# G\n## A first room\n`man korvu` and `man korvu-web`; see \"A first room\";\n"
       "`changelog.gz`, and a manual page.\n",
       ""},
      {"guide: a page not shipped", GuideProblems, "`man korvu-print`\n",
       "man korvu-print: no such manual page is shipped"},
      {"guide: a section of another file", GuideProblems, "see \"The job log\"\n",
       "see \"The job log\": no such section"},
      {"guide: a script of the tree", GuideProblems, "run `scripts/demo`\n",
       "scripts/demo: a path of the source tree, which is not installed"},
      {"README: contents and references that hold", ReadmeProblems,
       readme + "(see\n\"The job log\") and `man -l man/korvu.1`\n```\n## not a heading\n```\n",
       ""},
      {"README: a section left out of the contents", ReadmeProblems, readme + "## Benchmarks\n",
       "## Benchmarks: missing from the contents"},
      {"README: a link to no section", ReadmeProblems, readme + "- [Tests](#tests)\n",
       "](#tests): no such section"},
      {"README: a reference to no section", ReadmeProblems, readme + "see \"The status record\"\n",
       "see \"The status record\": no such section"},
      {"README: a page not in man/", ReadmeProblems, readme + "`man/korvu-print.1`\n",
       "man/korvu-print.1: no such page"},
  };
  for (const Case& c : cases) {
    const Problems problems = c.check(c.source, shipped);
    EXPECT_EQ(problems, c.problem.empty() ? Problems{} : Problems{c.problem}) << c.name;
  }
}

}  // namespace
}  // namespace korvu
