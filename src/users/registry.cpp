#include "users/registry.h"

#include <cctype>
#include <cerrno>
#include <string>

#include "base/figures.h"

namespace korvu {
namespace {
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

OpenedRegistry OpenRegistry() {
  OpenedRegistry registry;
  registry.file = OpenRegularFile(Userdata);
  if (registry.file) return registry;
  registry.found = false;
  if (errno != ENOENT) return registry;
  if (CreateFile(Userdata, "", Durability::Flushed) || errno == EEXIST) {
    registry.file = OpenRegularFile(Userdata);
  }
  return registry;
}

void ForEachToken(std::FILE* file, const std::function<bool(std::string_view)>& visit) {
  std::string token;
  for (int c = std::getc(file);; c = std::getc(file)) {
    if (c != EOF && !std::isspace(c)) {
      token += static_cast<char>(c);
      continue;
    }
    if (!token.empty()) {
      if (!visit(token)) return;
      token.clear();
    }
    if (c == EOF) return;
  }
}

bool HasToken(std::FILE* file, std::string_view name) {
  bool found = false;
  ForEachToken(file, [&](std::string_view token) {
    found = token == name;
    return !found;
  });
  return found;
}

std::vector<std::string> ReadTokens(std::FILE* file) {
  std::vector<std::string> tokens;
  ForEachToken(file, [&](std::string_view token) {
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
  if (list.size() > most) list.resize(most);
  return list;
}

}  // namespace korvu
