/*
 * Fingerprints an open regular file by joining what one fstat reports with a checksum that Fnv1a
 * carries from block to block.
 */
#include "base/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace korvu {

uint64_t Fnv1a(std::string_view bytes, uint64_t hash) {
  constexpr uint64_t Prime = 0x100000001b3ULL;
  for (const char byte : bytes) {
    // Where char is signed, 0x80 without the cast would sign-extend and flip the hash's upper bits
    // too.
    hash ^= static_cast<unsigned char>(byte);
    hash *= Prime;
  }
  return hash;
}

std::optional<FileIdentity> IdentifyFile(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity identity;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  identity.checksum = Fnv1aBasis;
  std::vector<char> block(size_t{64} << 10);
  for (off_t offset = 0;;) {
    const ssize_t got = pread(fd, block.data(), block.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    // The read ends at end of file, not at st_size, so a file growing meanwhile may have more
    // bytes hashed than `size` says.
    if (got == 0) break;
    identity.checksum = Fnv1a({block.data(), static_cast<size_t>(got)}, identity.checksum);
    offset += got;
  }
  return identity;
}

}  // namespace korvu
