// What tells that a file is still the one it was: where it lives (device and
// inode), its size, its modification time and a checksum of its bytes. The
// admission notes it for each accepted job, so that a job left by a killed
// run is printed on only from the very file it was measured from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvu {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;   // since the epoch
  uint64_t checksum = 0;  // FNV-1a, 64 bits, of every byte

  bool operator==(const FileIdentity&) const = default;
};

// The 64-bit FNV-1a hash of `bytes`, continued from `hash` (the offset basis
// for the first block).
constexpr uint64_t Fnv1aBasis = 0xcbf29ce484222325ULL;
uint64_t Fnv1a(std::string_view bytes, uint64_t hash = Fnv1aBasis);

// The identity of the open file `fd`, read whole from its start with pread
// (the file's position is left alone); nothing when it cannot be stat'ed or
// read, or is no regular file.
std::optional<FileIdentity> IdentifyFile(int fd);

}  // namespace korvu
