#pragma once

// Stand-ins for the standard streams. Standard input's stand-in is the null device, which reads
// as empty, as a program that has no input has nothing to give. The stand-in of an output is a
// folder opened for reading: as an output it is of no known kind, which the text line layer
// refuses (code 105), just as it refuses a program that has no such stream, so no line is ever
// written into nothing. Once a stream has a stand-in, no file opened later takes its number by
// chance.

// True when the process has the standard stream (0, 1 or 2) open.
bool IsStandardStreamOpen(int stream) noexcept;

// Puts a stand-in in place of the standard stream, open or not. False when none could be made.
bool ReplaceStandardStream(int stream) noexcept;

// Gives every closed standard stream a stand-in, so that no file or connection the program opens
// later (a display connection, a wake-up pipe) takes its number and gets the stream's writes.
void GuardStandardStreams() noexcept;
