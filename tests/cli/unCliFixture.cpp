/*
 * Gives each command-line test a scratch folder and runs the built tool on files in it. SetUp
 * makes the folder and TearDown deletes it, so the file helpers, which take names relative to it,
 * work only in between. Run needs no folder itself; its result is compared with texts such as
 * FinishedReport's.
 */
#include "unCliFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

void TCliTest::SetUp() {
    std::random_device seed;
    std::mt19937 random(seed());
    // create_directory returns false for a name already there, so a folder left by another run is
    // never shared; other failures throw.
    do {
        FFolder = std::filesystem::temp_directory_path() /
                  ("wexlin-cli-" + std::to_string(random() % 100000000));
    } while (!std::filesystem::create_directory(FFolder));
}

void TCliTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
}

std::string TCliTest::PathOf(const std::string& name) const {
    // An empty name yields the folder with a trailing separator.
    return (FFolder / name).string();
}

void TCliTest::WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream file(FFolder / name, std::ios::binary);
    file << content;
    ASSERT_TRUE(file.good());
}

std::string TCliTest::ReadFile(const std::string& name) const {
    // A missing file reads as an empty string.
    std::ifstream file(FFolder / name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool TCliTest::Exists(const std::string& name) const {
    return std::filesystem::exists(FFolder / name);
}

void TCliTest::WriteList(const std::string& name, std::size_t count) const {
    std::string lines;
    lines.reserve(count * 10);
    char line[32];
    for (std::size_t i = 0; i < count; ++i) {
        // 7919 is prime, so the numbers are distinct unless count is a multiple of it: for 2000
        // they run 0, 1919, 1838.
        std::snprintf(line, sizeof line, "%08zu\r\n", (i * 7919) % count);
        lines += line;
    }
    WriteFile(name, lines);
}

std::vector<std::string> TCliTest::Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder / folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

TChildResult TCliTest::Run(const std::vector<std::string>& args, const std::string& input) {
    TChildProcess child(ToolPath(), args);
    child.WriteInput(input);
    return child.Finish();
}

std::string TCliTest::ToolPath() {
    return WEXLIN_CLI_PATH;
}

std::string FinishedReport(unsigned count) {
    return "loading file(s)...\nsorting line(s)...\nwriting unique line(s)...\n" +
           std::to_string(count) + " Duplicate(s) removed\n";
}
