#include "users/registry.h"

#include <cctype>
#include <string>

namespace korvu {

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

}  // namespace korvu
