// A small file system for the full-disk tests: a tmpfs mounted over a
// directory in a mount namespace of this test process's own (as root, or in
// a user namespace of its own otherwise), so that it vanishes with the test
// and no other process sees it. The korvu processes the test starts inherit
// the namespace and work in the tmpfs.
#pragma once

#include <string>
#include <utility>

namespace korvu::test {

// Mounts a tmpfs of `size` (mount's notation: "256k", "4m") over `dir`; an
// empty text when done, else why not (for the test's skip message). Call it
// while the process has one thread: a user namespace needs that.
std::string MountSmallTmpfs(const std::string& dir, const std::string& size = "256k");

// Unmounts the tmpfs before its directory is removed.
struct Unmount {
  explicit Unmount(std::string mounted) : dir(std::move(mounted)) {}
  ~Unmount();
  Unmount(const Unmount&) = delete;
  Unmount& operator=(const Unmount&) = delete;
  std::string dir;
};

// Writes `name` until the file system has no page left, then gives back the
// last `pages_left` pages of it. A GoogleTest failure, with nothing written,
// when `name` is not on a tmpfs, and when the file system does not end full
// (ENOSPC).
void Fill(const std::string& name, int pages_left = 0);

}  // namespace korvu::test
