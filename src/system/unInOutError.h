#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Every failure of a file arrives as this exception: raised by the system's files with the code
// they make of the system's error, and by the text line layer for its own (a file not open, an
// object of no known kind). Code keeps the numbers that Wexlin has always used for file
// failures, whatever the operating system calls them, so a caller can tell a missing file from
// a full disk on every platform.
//
// SystemError keeps the system's own number for the failure where there was one (errno on POSIX
// systems, GetLastError on Windows; 0 for the layer's own failures): one code stands for several
// of the system's reasons (112 for a full disk and for a file size limit alike), and a front end
// that names the reason says which.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(std::int32_t code, std::int32_t systemError = 0);

    std::int32_t Code;
    std::int32_t SystemError;
};

// The reason for a failure in the words of the system's own tools ("No space left on device",
// "File too large", "Broken pipe"), from its code and, where known, the system's own number.
// The same words on every system for the same kind of failure.
std::string FailureReason(std::int32_t code, std::int32_t systemError = 0);

// The codes of EInOutError.
namespace ioc {
inline constexpr std::int32_t FileNotFound = 2;
inline constexpr std::int32_t PathNotFound = 3;
inline constexpr std::int32_t TooManyOpenFiles = 4;
inline constexpr std::int32_t AccessDenied = 5;
// The content cannot be read as what it is: a damaged, truncated or encrypted compressed file
// or archive, or one of a kind this build cannot read. The reader names the reason itself.
inline constexpr std::int32_t InvalidData = 13;
inline constexpr std::int32_t SharingViolation = 32;
inline constexpr std::int32_t FileNotOpen = 103;
inline constexpr std::int32_t NotOpenForReading = 104;
inline constexpr std::int32_t NotOpenForWriting = 105;
inline constexpr std::int32_t UnknownObjectKind = 105;
inline constexpr std::int32_t BrokenPipe = 109;
inline constexpr std::int32_t DiskFull = 112;
// A wait on a pipe, a FIFO or a device, or a read, given up because the run was aborted.
inline constexpr std::int32_t OperationAborted = 995;
inline constexpr std::int32_t NameTooLong = 206;
// The path names another file than it did: another program has put a file or a link there.
inline constexpr std::int32_t FileReplaced = 1006;
// Any other system error is reported as this base plus the system's own error number, so it
// can never be taken for one of the codes above.
inline constexpr std::int32_t SystemErrorBase = 10000;
} // namespace ioc
