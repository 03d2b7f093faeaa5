// Identifiers that never repeat: 128 bits as 32 lowercase hex digits, drawn
// from the kernel's random generator. The run's name carries one, because
// neither a start time to the second nor a pid tells two runs apart when
// Korvu restarts within a second with the same pid (pid 1 of a container).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvu {

// 128 random bits from getrandom, or nullopt with errno set when the kernel
// cannot give them at once (its generator not yet seeded, or the call
// refused, as some sandboxes do). Never waits.
std::optional<std::string> RandomId();

// The 32 hex digits of `high` then `low`, as RandomId writes its bits.
std::string HexId(uint64_t high, uint64_t low);

}  // namespace korvu
