#include "users/registry.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <string>

#include "base/figures.h"

namespace korvu {
namespace {
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Calls `visit` with each token of the bytes that `read_block` puts into a
// block, block after block, until `visit` returns false or `read_block`
// returns 0 or less (the end, or a read error). A token may run across
// blocks; one that lies inside a block is handed over without a copy.
void ScanTokens(const std::function<ssize_t(char*, size_t)>& read_block,
                const std::function<bool(std::string_view)>& visit) {
  std::array<char, 16384> block;
  std::string carried;  // the start of a token that runs on into the next block
  for (;;) {
    const ssize_t n = read_block(block.data(), block.size());
    if (n <= 0) break;
    const std::string_view bytes(block.data(), static_cast<size_t>(n));
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t begin = at;
      while (at < bytes.size() && !IsBlank(bytes[at])) ++at;
      const std::string_view part = bytes.substr(begin, at - begin);
      if (at == bytes.size()) {
        carried += part;
        break;
      }
      ++at;  // the blank that ends the token
      if (!carried.empty()) {
        carried += part;
        if (!visit(carried)) return;
        carried.clear();
      } else if (!part.empty() && !visit(part)) {
        return;
      }
    }
  }
  if (!carried.empty()) visit(carried);
}
}  // namespace

OpenedRegistry OpenRegistry() {
  OpenedRegistry registry;
  registry.file = OpenRegularDescriptor(Userdata);
  if (registry.file.valid()) return registry;
  registry.found = false;
  if (errno != ENOENT) return registry;
  if (CreateFile(Userdata, "", Durability::Flushed) || errno == EEXIST) {
    registry.file = OpenRegularDescriptor(Userdata);
  }
  return registry;
}

void ForEachToken(std::FILE* file, const std::function<bool(std::string_view)>& visit) {
  ScanTokens([file](char* block,
                    size_t size) { return static_cast<ssize_t>(std::fread(block, 1, size, file)); },
             visit);
}

bool HasToken(const UniqueFd& registry, std::string_view name) {
  bool found = false;
  ScanTokens(
      [&registry](char* block, size_t size) {
        for (;;) {
          const ssize_t n = read(registry.get(), block, size);
          if (n >= 0 || errno != EINTR) return n;
        }
      },
      [&](std::string_view token) {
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
