#pragma once

// Random text files for the tests that hold Wexlin's output against another account of it.

#include <random>
#include <string>
#include <vector>

// Bytes that decide the rules (CR, LF, the marker, NUL), letters of both cases, high bytes,
// and words that repeat in several spellings, so that duplicates are common.
inline std::string RandomFile(std::mt19937& random) {
    static const std::vector<std::string> words = {"a",
                                                   "A",
                                                   "b",
                                                   "B",
                                                   "ab",
                                                   "AB",
                                                   "aB",
                                                   "Ab",
                                                   "z",
                                                   "Z",
                                                   "[",
                                                   "`",
                                                   "word",
                                                   "WORD",
                                                   "Word",
                                                   "a line longer than fifteen bytes",
                                                   "A LINE LONGER THAN FIFTEEN BYTES",
                                                   "a line longer than fifteen bytez",
                                                   "\xE4",
                                                   "\xC4",
                                                   std::string("n\0l", 3)};
    static const std::vector<std::string> breaks = {"\n", "\n", "\r\n", "\r\n", "\r", ""};
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<std::size_t> pickWord(0, words.size() - 1);
    std::uniform_int_distribution<std::size_t> pickBreak(0, breaks.size() - 1);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::uniform_int_distribution<int> size(0, 60);
    std::string bytes;
    for (int n = size(random); n > 0; --n) {
        const int k = kind(random);
        if (k < 55) {
            bytes += words[pickWord(random)];
        } else if (k < 85) {
            bytes += breaks[pickBreak(random)];
        } else if (k < 95) {
            bytes.push_back(static_cast<char>(high(random)));
        } else if (k < 98) {
            bytes.push_back('\0');
        } else if (k < 99 && n < 5) {
            bytes.push_back('\x1A'); // near the end, so the rest of the file still counts
        } else {
            bytes.push_back(static_cast<char>('a' + k % 26));
        }
    }
    return bytes;
}
