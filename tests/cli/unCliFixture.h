#pragma once

#include "unChildProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A fresh temporary folder per test and the built wexlin-cli to run in it.
class TCliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string PathOf(const std::string& name) const;
    void WriteFile(const std::string& name, const std::string& content) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // A list of count distinct lines "00000000" ..., CR LF ended, in an order the sort must
    // change.
    void WriteList(const std::string& name, std::size_t count) const;
    // The names in a folder of the test's own (the test's folder itself for ""), sorted: shows
    // whether a run left a file behind.
    std::vector<std::string> Entries(const std::string& folder = {}) const;

    // Runs the tool to its end with input on its standard input.
    static TChildResult Run(const std::vector<std::string>& args, const std::string& input = {});
    static std::string ToolPath();

    std::filesystem::path FFolder;
};

// The lines of a run that finished with count lines left out, as standard error shows them
// when it is not a terminal.
std::string FinishedReport(unsigned count);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' shadow memory does not fit under a small limit on the address space.
inline constexpr bool AddressSpaceIsShadowed = true;
#else
inline constexpr bool AddressSpaceIsShadowed = false;
#endif
