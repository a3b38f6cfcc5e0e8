#pragma once

// How many processors this process may run on: those of its affinity where the system tells
// them (a process started under taskset or in a container with a set of its own), all of the
// machine's otherwise, and at least 1. A sort that starts a thread for each processor of the
// machine where it may use two would have its threads take turns on them.
unsigned UsableProcessors() noexcept;
