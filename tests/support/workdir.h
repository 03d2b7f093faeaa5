// Working directories for tests.
//
// TempDir makes a fresh directory and removes it with everything in it.
// ScopedWorkdir also makes it the process's working directory for the test's
// scope (the program names every file relative to it) and resets the shared
// records to their start-up values, so each in-process test starts clean.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvu::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the directory.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// What a print room holds before Korvu starts in it: the registry's text
// and the supplies' files as written.
struct Stock {
  std::string users = "alice\n";
  std::string paper = "100";
  std::string ink = "3000";
};

// A temporary directory stocked as a print room ready to serve, for the
// black-box tests: StockedDir dir({.paper = "5"}).
class StockedDir : public TempDir {
 public:
  explicit StockedDir(const Stock& stock = {});
};

class ScopedWorkdir : public TempDir {
 public:
  ScopedWorkdir();
  ~ScopedWorkdir();

 private:
  std::string previous_;
};

// Puts the shared records back to their values before start-up.
void ResetSharedState();

// Whole-file helpers; ReadFile returns "" for a file that cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);
// Adds `content` at the end of the file, as a writer of a log does.
void AppendFile(const std::string& path, std::string_view content);
bool PathExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);

// Whether a temporary of an atomic replace (".korvu-tmp.") is in `dir`.
bool HasTemporary(const TempDir& dir);
// The number a supply file holds when it is exactly one "%d" integer.
std::optional<int> WholeInteger(const std::string& text);

// `count` lines made of `text`, each ended by a line feed.
std::string Lines(int count, std::string_view text);

// How many times `part` occurs in `text`, overlapping occurrences included.
size_t Occurrences(const std::string& text, std::string_view part);

}  // namespace korvu::test
