#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The memory this process may use: the machine's physical memory, or less where the process's
// control group has a limit of its own (a container, a service with a memory cap). 0 when it
// cannot be told.
std::uint64_t UsableMemory() noexcept;

// The address space this process may still take: its limit (ulimit -v) less what it has mapped
// already; none where it has no such limit. Every thread's stack and every allocator arena comes
// out of it, not only the memory the process writes to.
std::optional<std::uint64_t> AddressSpaceLeft() noexcept;
// The address space that the stack of a new thread takes.
std::uint64_t ThreadStackBytes() noexcept;

// The limit that a control group's memory file states ("max", or a number of bytes with a line
// break); none for "max" or anything that is no number.
std::optional<std::uint64_t> ParseMemoryLimit(const std::string& text) noexcept;
