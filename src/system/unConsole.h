#pragma once

// What the tool needs of its process and its terminal, on each system: its arguments, its
// standard streams, whether a stream is a terminal (a console on Windows) and how wide it is,
// and the way out that skips the process's clean-up.

#include <cstddef>
#include <string>
#include <vector>

enum class TStandardStream { ssOutput, ssErrors };

// The arguments after the program's name, in UTF-8: on Windows taken from the wide command line,
// so that any file name comes through.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Gives closed standard streams stand-ins, and makes a reader that has gone away or a limit on
// the size of files fail a write instead of ending the tool before it can report. The tool's own
// lines on standard output and error are written as they are, byte for byte, on every system.
void PrepareStandardStreams() noexcept;

// True when the stream is a terminal that can show the progress line.
bool IsTerminal(TStandardStream stream) noexcept;

// The columns a progress line may fill on the terminal of standard error: one less than its
// width (so it never wraps), or 79 when the width cannot be told.
std::size_t TerminalWidth() noexcept;

// Ends the process at once with the status, without the process's clean-up.
[[noreturn]] void LeaveAtOnce(int status) noexcept;
