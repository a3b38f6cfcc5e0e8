#pragma once

// The system's handle of an open object (a file, a pipe, a wake-up): a file descriptor on POSIX
// systems, a HANDLE on Windows. Only the files of this folder look inside one.
#if defined(_WIN32)
using TFileHandle = void*;
inline constexpr TFileHandle NoFileHandle = nullptr;
#else
using TFileHandle = int;
inline constexpr TFileHandle NoFileHandle = -1;
#endif
