#pragma once
// How much more memory the process can really have. Linux promises large allocations freely and
// only fails when the pages are touched, by ending the process; storage that would not fit is
// refused with this figure before it is asked for.
#include <cstdint>
#include <optional>

namespace tav {

// The smaller of the memory available on the machine now, the room left under the address-space
// limit and the room left under every control-group memory limit of the process, in bytes. It
// allocates nothing, so it can be asked right after an allocation failed.
uint64_t usable_memory() noexcept;

// Tests set the figure (std::nullopt goes back to the real one); the tool itself never does.
void set_usable_memory_for_tests(std::optional<uint64_t> bytes);

}  // namespace tav
