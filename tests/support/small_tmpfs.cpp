/*
 * Moves the calling process into a mount namespace of its own, mounts a tmpfs there and fills it
 * up to a chosen number of free pages. A process that is not root first becomes root of a new user
 * namespace, which lets it mount. Unmount takes the tmpfs away again.
 */
#include "support/small_tmpfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace korvu::test {
namespace {

constexpr long Page = 4096;

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

}  // namespace

std::string MountSmallTmpfs(const std::string& dir, const std::string& size) {
  // Read before the unshare: in a user namespace without maps both would read as the overflow id.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no user namespace";
    // Without "deny" the kernel refuses an unprivileged gid_map. The map "0 1000 1" makes the
    // outer id 1000 root inside.
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "no id maps";
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return "no mount namespace";
  }
  // Otherwise a shared mount would pass the tmpfs on to the parent namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "no private mounts";
  const std::string options = "size=" + size + ",mode=0755";
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return "no tmpfs";
  return "";
}

// MNT_DETACH works even while files in the tmpfs are open.
Unmount::~Unmount() { umount2(dir.c_str(), MNT_DETACH); }

void Fill(const std::string& name, int pages_left) {
  // Only a tmpfs is filled: never the disk the tests run on.
  struct statfs where {};
  const std::string dir = name.substr(0, name.rfind('/') + 1) + ".";
  ASSERT_EQ(statfs(dir.c_str(), &where), 0);
  ASSERT_EQ(where.f_type, TMPFS_MAGIC) << name << " is not on a tmpfs";
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(Page, 'f');
  off_t written = 0;
  for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) written += n;
  // Taken before ftruncate and close can change it.
  const int error = errno;
  // With 10 pages written and 2 to leave, 40960 - 8192 = 32768 bytes stay; a shorter file than the
  // pages to leave is emptied.
  const off_t kept = written > pages_left * Page ? written - pages_left * Page : 0;
  const bool cut = ftruncate(fd, kept) == 0;
  close(fd);
  ASSERT_EQ(error, ENOSPC);
  ASSERT_TRUE(cut);
}

}  // namespace korvu::test
