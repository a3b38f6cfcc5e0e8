#pragma once

// The rules that both sides of the file layer share: how a path splits into folder and name,
// the hidden names of Wexlin's own files, and the stop request's checks. Pure code, without a
// call to the system; unSystemFileCommon.cpp holds the moves of TSystemFile and TReplacement
// too, which are the same on every system.

#include "unSystemFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How a system writes paths: the characters that end a folder's name, the one used to join,
// and whether a path may begin with a drive ("C:").
struct TPathSyntax {
    std::string_view Separators;
    char Separator;
    bool Drives;
};

inline constexpr TPathSyntax PosixPaths{"/", '/', false};
inline constexpr TPathSyntax WindowsPaths{"\\/", '\\', true};

// The folder that holds the path's last name: "." for a bare name, the root for a name in it.
std::string ParentFolder(const std::string& path, const TPathSyntax& syntax);
// The path's last name.
std::string BaseName(const std::string& path, const TPathSyntax& syntax);

// A name in the target's folder that nobody else uses: hidden, recognisably Wexlin's, and short
// enough for the folder whatever the target's own name. processId keeps two processes apart.
std::string HiddenNameBeside(const std::string& target, const TPathSyntax& syntax,
                             std::uint64_t processId);

// How long one wait on a pipe, a FIFO or a device lasts before the stop request is looked at
// again: short enough that an abort is felt at once.
inline constexpr int WaitStepMs = 100;

// Whether a failure to make a new file beside the target means that its folder takes no new
// file, which sends the output back to being written in place. Each system's side says.
bool RefusesNewFiles(std::int32_t code) noexcept;

// The hidden name of the new file that a replacement is writing: noted from the moment just
// before the file gets it until the name is gone again (given up, or taken by the rename), so
// that RemoveUnfinishedFile can remove it. One name is kept, the latest noted.
inline constexpr std::size_t UnfinishedNameRoom = 4096;
void NoteUnfinishedFile(const std::string& name) noexcept;
void ForgetUnfinishedFile(const std::string& name) noexcept;
// Removes the file by name; safe in a signal handler. Each system's side says how.
void RemoveFileNow(const char* name) noexcept;

// The system's own words for its error number, where it has words that say more than Wexlin's
// code; empty otherwise (and for 0). Each system's side says.
std::string SystemFailureText(std::int32_t systemError);

bool StopRequested(const TStopRequest* stop) noexcept;
// Raises EInOutError 995 once the request is set.
void FailIfStopped(const TStopRequest* stop);
