#pragma once

#include "unWexlin.h"

#include <cstdint>
#include <string>
#include <vector>

// A run's report in words, beyond the job's fixed messages: which inputs did not count in full
// and why, and why the output or the sorted runs failed. Every front end tells the same in the
// same words; each puts the lines where its user reads them (wexlin-cli on standard error
// behind its name, the window in its report).

// A file's name as one piece of one line: control characters (a newline, a tab, an escape) are
// shown as escapes, so a name can neither break a message in two nor steer a terminal. The
// empty name is the standard stream, "-".
std::string ShownName(const std::string& path);

// Why a file failed, in the words the system's own tools use. A folder given as a file is
// refused as any access is; its kind says more.
std::string FileFailureReason(const std::string& path, std::int32_t code, std::int32_t systemError);

// Why an input or exclude file could not be read: the reason its decoder gave where it is a
// compressed file or an archive, else FileFailureReason.
std::string FailureReasonOf(const TFileFailure& failure);

// "an end-of-text byte (0x1A) at offset N"
std::string MarkerText(const TTextCut& cut);

// Why an input gave only part of its text: "the text ends at an end-of-text byte (0x1A) at
// offset N; M bytes after it were not read".
std::string CutReason(const TTextCut& cut);

// The lines for the inputs the run passed over or read only up to a marker, in the order met:
// "skipped NAME: REASON" and "NAME: the text ends at ...".
std::vector<std::string> InputReportLines(const TWexlin& job);

// The lines for why a failed run failed, where the job knows more than its message: the
// exclude file that could not be read, the output, the sorted runs.
std::vector<std::string> FailureReportLines(const TWexlin& job);

// The line for lines appended behind an end-of-text byte of the output, where readers of the
// list stop; empty when there is none.
std::string AppendedBehindMarkerLine(const TWexlin& job);
