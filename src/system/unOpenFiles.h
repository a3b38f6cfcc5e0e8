#pragma once

#include <cstddef>

// How many files the process may hold open at once. A run beyond its memory budget holds every
// sorted run of it open (the runs have no name, so a run closed is a run lost), and sizes how
// many it keeps by this.

// Raises the process's limit on open files as far as the system lets it (on POSIX systems the
// soft limit up to the hard one) and returns the limit then in force. Where the system sets no
// limit that matters (Windows, whose file handles are not counted against one), a number
// larger than any run needs.
std::size_t RaiseOpenFileLimit() noexcept;

// The files the process holds open now, the standard streams included; 0 where it cannot be
// told.
std::size_t OpenFileCount() noexcept;
