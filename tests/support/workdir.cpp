/*
 * Gives tests a throwaway directory on disk and small helpers to fill it and inspect it. The
 * directory classes build on one another: the base constructor creates the directory, the derived
 * ones stock it or make it the working directory, and destruction runs in reverse. The working
 * directory and the shared records belong to the whole process, so scopes that change them must
 * nest, not overlap.
 */
#include "support/workdir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/threads.h"
#include "state/state.h"

namespace korvu::test {

TempDir::TempDir() {
  // mkdtemp needs the six trailing X's and overwrites them in place, so afterwards the pattern
  // holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvu-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only or unreadable entries behind; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows links, so links are skipped to leave their targets outside the
    // tree alone. A directory is entered only on the next increment, after its owner rights were
    // added here.
    if (!it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

StockedDir::StockedDir(const Stock& stock) {
  WriteFile(*this / "User.txt", stock.users);
  WriteFile(*this / "paper.txt", stock.paper);
  WriteFile(*this / "ink.txt", stock.ink);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

ScopedWorkdir::ScopedWorkdir() {
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path());
  ResetSharedState();
}

// Leaves the directory before the base destructor removes it; a nested scope thereby returns to
// the outer one's directory.
ScopedWorkdir::~ScopedWorkdir() {
  ResetSharedState();
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void ResetSharedState() {
  ResetRecords();
  ResetThreadRecords();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void AppendFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as present.
  return lstat(path.c_str(), &st) == 0;
}

// A directory that cannot be opened gives an empty list, the same as an empty one.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasTemporary(const TempDir& dir) {
  for (const std::string& name : ListDir(dir.path())) {
    if (name.find(".korvu-tmp.") != std::string::npos) return true;
  }
  return false;
}

std::optional<int> WholeInteger(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must end exactly at the end of the text: "-1" gives -1, while "100\n", "+5", " 5"
  // and a value beyond int give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Lines(int count, std::string_view text) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += text;
    lines += '\n';
  }
  return lines;
}

size_t Occurrences(const std::string& text, std::string_view part) {
  size_t count = 0;
  // Stepping one character past each match finds overlaps: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace korvu::test
