/*
 * Turns what a finished job recorded about its troubles into plain text lines for a front end to
 * show. The functions that build lines read the job and change nothing in it; they put a file's
 * name, made printable, before a reason worded by the helpers. An empty reason means there is
 * nothing to tell, and the caller then leaves the line out. File errors come down to one shared
 * wording by code and system error, unless a failure brought its own reason.
 */
#include "unRunReport.h"

#include "../system/unInOutError.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Why the output could not be read or written, beyond the job's fixed message.
std::string OutputReason(const TWexlin& job) {
    const TOutputReport& report = job.OutputReport;
    switch (report.Trouble) {
    case otFailure:
        return FileFailureReason(job.OutputFile, report.Code, report.SystemError);
    case otCutShort:
        return "its text ends at " + MarkerText(report.Cut) + " with " +
               std::to_string(report.Cut.BytesAfter) +
               " bytes after it, so the list was not read whole and is left as it is";
    case otChanged:
        return "changed by another program since it was read; it is left as it is";
    case otNoNewFile:
        return "its folder takes no new file, so the list cannot be replaced safely";
    case otPacked:
        return std::string("it is ") + PackedKindName(report.Packed) +
               " data, and output is written as text: it is left as it is; name a new output file";
    case otReplaced:
        return "the output was replaced by another file during the run; nothing was written";
    case otListReplaced:
        return "the list was replaced by another program during the run; the file now there "
               "is left as it is";
    case otListNotWhole:
        return "standard input does not start at the list's first byte, so the list was not "
               "read whole and is left as it is";
    case otNone:
        break;
    }
    // Reached for otNone; FailureReportLines takes the empty text as no trouble and adds no line
    // for the output.
    return {};
}

// Why the sorted runs could not be written, where the job knows it.
std::string TemporaryReason(const TWexlin& job) {
    switch (job.TemporaryFailureCode) {
    case 0:
        return {};
    case ioc::TooManyOpenFiles:
        return "too many open files; the limit on open files leaves room for too few";
    default:
        // The job gives only a code here, so 0 goes in place of the system's error number.
        return FileFailureReason(job.TemporaryFolder, job.TemporaryFailureCode, 0);
    }
}

} // namespace

std::string ShownName(const std::string& path) {
    if (path.empty()) {
        return "-";
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : path) {
        // Plain char may be signed: a byte from 0x80 up would then be negative, pass for a control
        // character below 0x20 and index Hex out of range. As unsigned, the bytes of UTF-8 names
        // go through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            // Two hex digits, high half first: an escape byte 0x1B has halves 1 and 11 and is
            // shown as \x1b.
            shown += {'\\', 'x', Hex[byte >> 4], Hex[byte & 0x0F]};
        }
    }
    return shown;
}

std::string FileFailureReason(const std::string& path, std::int32_t code,
                              std::int32_t systemError) {
    // With an error code to fill, is_directory does not throw when the path cannot be examined: it
    // returns false, and the general reason below is used.
    std::error_code ignored;
    if (code == ioc::AccessDenied && !path.empty() &&
        std::filesystem::is_directory(path, ignored)) {
        return std::strerror(EISDIR);
    }
    return FailureReason(code, systemError);
}

std::string FailureReasonOf(const TFileFailure& failure) {
    return failure.Reason.empty()
               ? FileFailureReason(failure.Path, failure.Code, failure.SystemError)
               : failure.Reason;
}

std::string MarkerText(const TTextCut& cut) {
    return "an end-of-text byte (0x1A) at offset " + std::to_string(cut.MarkerOffset);
}

std::string CutReason(const TTextCut& cut) {
    // Where not all bytes were counted, the number is only a lower bound: 4096 is then told as "at
    // least 4096 bytes".
    return "the text ends at " + MarkerText(cut) + "; " + (cut.AllCounted ? "" : "at least ") +
           std::to_string(cut.BytesAfter) + " bytes after it were not read";
}

std::vector<std::string> InputReportLines(const TWexlin& job) {
    std::vector<std::string> lines;
    for (const TSkippedInput& input : job.SkippedInputs) {
        lines.push_back("skipped " + ShownName(input.Path) + ": " + FailureReasonOf(input));
    }
    for (const TCutInput& input : job.CutInputs) {
        lines.push_back(ShownName(input.Path) + ": " + CutReason(input.Cut));
    }
    return lines;
}

std::vector<std::string> FailureReportLines(const TWexlin& job) {
    std::vector<std::string> lines;
    if (const auto& exclude = job.ExcludeFailure) {
        lines.push_back(ShownName(exclude->Path) + ": " + FailureReasonOf(*exclude));
    }
    // The reason is made once, tested and used within this if; the block for the sorted runs does
    // the same, so a run can give both lines.
    if (const std::string reason = OutputReason(job); !reason.empty()) {
        lines.push_back(ShownName(job.OutputFile) + ": " + reason);
    }
    if (const std::string reason = TemporaryReason(job); !reason.empty()) {
        lines.push_back("sorted runs in " + ShownName(job.TemporaryFolder) + ": " + reason);
    }
    return lines;
}

std::string AppendedBehindMarkerLine(const TWexlin& job) {
    // This test must come first, as the marker is dereferenced below.
    if (!job.AppendedBehindMarker) {
        return {};
    }
    return ShownName(job.OutputFile) + ": the appended lines follow " +
           MarkerText(*job.AppendedBehindMarker) + ", so readers that stop there will not see them";
}
