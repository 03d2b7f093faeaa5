/*
 * Splits the registry into names and builds the texts that replace or list it. HasToken and
 * ReadTokens both pass what ReadAll returns through ForEachToken, so a look-up and a listing agree
 * on what a name is. The functions that build texts touch no file and share no state.
 */
#include "users/registry.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "base/figures.h"

namespace korvu {
namespace {
// The cast matters: isspace is undefined for a negative char, which bytes from 0x80 up can be.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Calls `visit` with each token of `text`, in order, until it returns false.
void ForEachToken(std::string_view text, const std::function<bool(std::string_view)>& visit) {
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const size_t begin = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    // After trailing white space `begin` equals `at`, so no empty token is visited.
    if (at > begin && !visit(text.substr(begin, at - begin))) return;
  }
}
}  // namespace

OpenedRegistry OpenRegistry() {
  OpenedRegistry registry;
  registry.file = OpenRegularDescriptor(Userdata);
  if (registry.file.valid()) return registry;
  registry.found = false;
  // Tests errno from the failed open, so nothing that may change it can come in between.
  if (errno != ENOENT) return registry;
  if (CreateFile(Userdata, "", Durability::Flushed) || errno == EEXIST) {
    registry.file = OpenRegularDescriptor(Userdata);
  }
  return registry;
}

bool HasToken(const UniqueFd& registry, std::string_view name) {
  bool found = false;
  ForEachToken(ReadAll(registry, Unbounded).text, [&](std::string_view token) {
    found = token == name;
    // Stopping at the match keeps the next token from setting `found` back to false.
    return !found;
  });
  return found;
}

std::vector<std::string> ReadTokens(const UniqueFd& registry, bool* failed) {
  const ReadText read = ReadAll(registry, Unbounded);
  if (failed != nullptr) *failed = read.failed;
  std::vector<std::string> tokens;
  ForEachToken(read.text, [&](std::string_view token) {
    // Copies the token, because the view points into `read`, which ends with this call.
    tokens.emplace_back(token);
    return true;
  });
  return tokens;
}

std::string RegistryWith(std::string_view text, std::string_view name) {
  std::string registry(text);
  if (!registry.empty() && !IsBlank(registry.back())) registry += '\n';
  registry += name;
  registry += '\n';
  return registry;
}

std::string RegistryText(const std::vector<std::string>& tokens) {
  std::string registry;
  for (const std::string& token : tokens) {
    registry += token;
    registry += '\n';
  }
  return registry;
}

std::string RegistryWithout(const std::vector<std::string>& tokens, std::string_view name) {
  std::string registry;
  for (const std::string& token : tokens) {
    if (token == name) continue;
    registry += token;
    registry += '\n';
  }
  return registry;
}

std::string UserListText(const std::vector<std::string>& names) {
  constexpr size_t most = MessageSize - 1;
  std::string list = "UserList : ";
  for (const std::string& name : names) {
    if (list.size() >= most) break;
    list += "\n\t\t\t\t";
    list += name;
  }
  // The last name added may overshoot: one-letter names reach 995 characters after 164, the next
  // makes 1001, and the cut leaves its line feed and three tabs.
  if (list.size() > most) list.resize(most);
  return list;
}

}  // namespace korvu
