#include "users/users.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/files.h"
#include "base/text.h"
#include "state/job_log.h"
#include "users/registry.h"

namespace korvu {
namespace {

void Report(std::string_view message) {
  MutexLock guard(lock);
  SetMessage(message);
}

std::string NameAnd(std::string_view name, std::string_view text) {
  std::string message(name);
  message += text;
  return message;
}

std::string Unknown(std::string_view file_name) { return NameAnd(file_name, " is unknown."); }

// The registry byte for byte, "" when there is none yet; no value when it
// cannot be read whole.
std::optional<std::string> ReadRegistryText() {
  const UniqueFd registry = OpenRegularDescriptor(Userdata);
  if (!registry.valid() && errno == ENOENT) return std::string();
  ReadText read = ReadAll(registry, Unbounded);
  if (read.failed) return std::nullopt;
  return std::move(read.text);
}

// The tokens of the file `name`; no value when it cannot be opened or read to
// its end.
std::optional<std::vector<std::string>> ReadAllTokens(const char* name) {
  bool failed = false;
  std::vector<std::string> tokens = ReadTokens(OpenRegularDescriptor(name), &failed);
  if (failed) return std::nullopt;
  return tokens;
}

// Rewrites the registry without `name` by way of the copy file. Returns null
// when done, or the name of the file that could not be read or written; the
// registry is then unchanged.
//
// The registry is replaced only from a copy that has been written in full and
// reads back exactly as written, so no failure and no kill can empty it.
const char* RemoveThroughCopy(std::string_view name) {
  const std::optional<std::vector<std::string>> tokens = ReadAllTokens(Userdata);
  if (!tokens) return Userdata;
  const std::string kept = RegistryWithout(*tokens, name);
  if (!ReplaceFile(UserdataCopy, kept, Durability::Flushed)) return UserdataCopy;
  const std::optional<std::vector<std::string>> copied = ReadAllTokens(UserdataCopy);
  if (!copied) return UserdataCopy;
  const std::string back = RegistryText(*copied);
  if (back != kept) return UserdataCopy;
  if (!ReplaceFile(Userdata, back, Durability::Flushed)) return Userdata;
  return nullptr;
}

}  // namespace

void UserManageInterface(std::unique_ptr<CommandArgs> args) {
  BusyFlag busy(status.userManagerBusy);
  const std::string name(args->Word(2));
  const bool reg = IsKeyword(args->Word(1), "Reg");
  const auto audit = [&](RegistryOutcome outcome) {
    LogRegistry(args->typist, reg, name, outcome, SystemClock().Now());
  };
  bool found;
  {
    const OpenedRegistry registry = OpenRegistry();
    if (!registry.found) ConsoleLine("user.txt does not exists.");
    if (!registry.file.valid()) {
      Report("Fopen failed miserably");
      audit(RegistryOutcome::Failed);
      return;
    }
    found = HasToken(registry.file, name);
  }
  // AddUser, DelUser and RejectUser clear the flag themselves; each writes
  // the registry record before, so that the next command's comes after it.
  busy.Dismiss();
  if (reg) {
    if (found) {
      Report(NameAnd(name, " is already registered."));
      audit(RegistryOutcome::AlreadyRegistered);
      RejectUser();
    } else {
      AddUser(name, args->typist);
    }
  } else if (found) {
    DelUser(name, args->typist);
  } else {
    Report(NameAnd(name, " is not exist in User database."));
    audit(RegistryOutcome::NotRegistered);
    RejectUser();
  }
}

void AddUser(std::string_view name, const Typist& typist) {
  BusyFlag busy(status.userManagerBusy);
  const std::optional<std::string> text = ReadRegistryText();
  const bool added = text && ReplaceFile(Userdata, RegistryWith(*text, name), Durability::Flushed);
  Report(added ? NameAnd(name, " is succesfully registered.") : Unknown(Userdata));
  LogRegistry(typist, true, name, added ? RegistryOutcome::Registered : RegistryOutcome::Failed,
              SystemClock().Now());
  Display();
}

void DelUser(std::string_view name, const Typist& typist) {
  BusyFlag busy(status.userManagerBusy);
  const char* failed = RemoveThroughCopy(name);
  Report(failed == nullptr ? NameAnd(name, " is succesfully deleted.") : Unknown(failed));
  LogRegistry(typist, false, name,
              failed == nullptr ? RegistryOutcome::Deleted : RegistryOutcome::Failed,
              SystemClock().Now());
  Display();
}

void RejectUser() {
  // The next registry command may come as soon as the refusal is printed.
  BusyFlag busy(status.userManagerBusy);
  busy.Release();
  ConsoleLine("Reject command!");
  Display();
}

void ShowUserList() {
  BusyFlag busy(status.userListBusy);
  // A read error ends the list where it came, as the end of the file does.
  const UniqueFd registry = OpenRegularDescriptor(Userdata);
  Report(registry.valid() ? UserListText(ReadTokens(registry)) : Unknown(Userdata));
  Display();
}

}  // namespace korvu
