#include "unInOutError.h"

#include "unSystemFileCommon.h"

#include <cerrno>
#include <cstring>
#include <string>

EInOutError::EInOutError(std::int32_t code, std::int32_t systemError)
    : std::runtime_error("I/O error " + std::to_string(code)), Code(code),
      SystemError(systemError) {}

// The system's own words where its number says more than the code; otherwise the words that
// POSIX systems use for the code, which the C library gives on every system.
std::string FailureReason(std::int32_t code, std::int32_t systemError) {
    if (std::string own = SystemFailureText(systemError); !own.empty()) {
        return own;
    }
    switch (code) {
    case ioc::FileNotFound:
    case ioc::PathNotFound:
        return std::strerror(ENOENT);
    case ioc::TooManyOpenFiles:
        return std::strerror(EMFILE);
    case ioc::AccessDenied:
        return std::strerror(EACCES);
    case ioc::InvalidData:
        return "damaged or unreadable content";
    case ioc::SharingViolation:
        return "in use by another program";
    case ioc::UnknownObjectKind:
        return "not a file, a pipe or a device";
    case ioc::BrokenPipe:
        return std::strerror(EPIPE);
    case ioc::DiskFull:
        return std::strerror(ENOSPC);
    case ioc::NameTooLong:
        return std::strerror(ENAMETOOLONG);
    case ioc::OperationAborted:
        return "aborted";
    case ioc::FileReplaced:
        return "replaced by another file during the run";
    default:
        return "I/O error " + std::to_string(code);
    }
}
