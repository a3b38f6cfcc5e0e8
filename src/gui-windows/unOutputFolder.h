#pragma once

#include <string>

// Whether folder (with its trailing separator) is a program's folder of its own: one the user
// may write, and not one of the folders into which programs are installed for all users or for
// this user alone.
bool IsOwnProgramFolder(const std::wstring& folder);

// The output file that the window starts with, by the window's rule (DefaultOutputPath of the
// window's rules): "output.txt" in the program file's folder where that is the program's own,
// else in the user's Documents folder.
std::wstring DefaultOutputPath(const std::wstring& programFile);
