// Writes the benchmark's test corpora: the same bytes on every machine and every run, since
// all randomness comes from a fixed-seed splitmix64 and no library distribution.
//
//   wexlin-corpus KIND LINES FILE
//   wexlin-corpus exclude LINES FILE WORDS
//
//   words     word-list lines: 4 to 14 characters, lower-case letters and some digits
//   mixed     dictionary words in lower, Capitalised and UPPER case, so that ignoring case
//             removes about 30 % of the lines
//   urls      URLs of 40 to 120 bytes: http or https, one of 300 hosts, 2 to 6 path segments
//   paths     file paths of 60 to 200 bytes below one long common root
//   long1k    lines of 1024 bytes that differ only in their last 16
//   long10k   lines of 10240 bytes that share their first 10238 and differ in the last 2
//   same      one URL-like line, every line the same
//   distinct  e-mail addresses of 15 to 48 bytes, every line different
//   case      e-mail addresses of 15 to 40 bytes, 40 % of them spelt in other letter cases
//             than the rest
//   repeats   short lines for counts beyond 32 bits: "w" or "W" and a base-36 number, 10
//             million different lines (5 million ignoring case); every block of 10 million
//             lines holds each of them once, so with LINES a multiple of 10 million exactly
//             LINES - 10 million (ignoring case: LINES - 5 million) are duplicates
//   exclude   an exclude list for the words corpus of WORDS lines: every other line is a line
//             of that corpus (its lines at equal spacing, drawn again from its random numbers),
//             the others are words of keys beyond the corpus's pool, which it never draws; so
//             about half of the list's lines stand in the corpus
//
// Lines end with LF. Except for same, distinct and repeats, each line is drawn independently from a
// pool of keys about 1.3 times the line count, which gives about 30 % repeats and spreads them
// over the whole file; a key always gives the same line.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t CorpusSeed = 0x5745584C494E3035; // fixed: the same corpus every time

class TSplitMix64 {
public:
    explicit TSplitMix64(std::uint64_t seed) : FState(seed) {}

    std::uint64_t Next() noexcept {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    // A number below bound (bound > 0); the tiny bias of the remainder does not matter here.
    std::uint64_t Below(std::uint64_t bound) noexcept { return Next() % bound; }
    // A number from low to high, both included.
    std::size_t Between(std::size_t low, std::size_t high) noexcept {
        return low + static_cast<std::size_t>(Below(high - low + 1));
    }

private:
    std::uint64_t FState;
};

// The generator of one key (or one host, one segment...): always the same numbers for the same
// key, and unrelated numbers for different kinds of things with the same number.
TSplitMix64 RandomFor(std::uint64_t key, std::uint64_t kind) {
    return TSplitMix64(CorpusSeed ^ (key * 0xD1B54A32D192ED03) ^ (kind * 0x8CB92BA72F3D8DD7));
}

// Words keep kind 0, so the word corpora stay the bytes they always were.
enum TKind : std::uint64_t { kWord = 0, kHost, kLine, kName, kCase };

// Word lengths 4 to 14, weighted like a word list: few very short words, most of 7 to 11.
constexpr std::array<unsigned, 11> LengthWeights{2, 4, 7, 10, 12, 13, 13, 12, 11, 9, 7};

std::size_t WordLength(TSplitMix64& random) {
    std::uint64_t pick = random.Below(100);
    for (std::size_t i = 0; i < LengthWeights.size(); ++i) {
        if (pick < LengthWeights[i]) {
            return 4 + i;
        }
        pick -= LengthWeights[i];
    }
    return 14;
}

std::string Letters(TSplitMix64& random, std::size_t length) {
    std::string letters(length, ' ');
    for (char& c : letters) {
        c = static_cast<char>('a' + random.Below(26));
    }
    return letters;
}

// The word of one key: always the same word for the same key.
std::string WordOf(std::uint64_t key, bool withDigits) {
    TSplitMix64 random = RandomFor(key, kWord);
    std::string word(WordLength(random), ' ');
    for (char& c : word) {
        if (withDigits && random.Below(100) < 6) {
            c = static_cast<char>('0' + random.Below(10));
        } else {
            c = static_cast<char>('a' + random.Below(26));
        }
    }
    return word;
}

void Capitalise(std::string& word, std::uint64_t variant) {
    // Six of ten lines lower case, three Capitalised, one UPPER.
    if (variant < 6) {
        return;
    }
    for (std::size_t i = 0; i < (variant < 9 ? 1 : word.size()); ++i) {
        word[i] = static_cast<char>(word[i] - 'a' + 'A');
    }
}

constexpr std::array<std::string_view, 6> TopLevels{"com", "org", "net", "de", "io", "co.uk"};

std::string HostOf(std::uint64_t host) {
    TSplitMix64 random = RandomFor(host, kHost);
    std::string name = random.Below(2) == 0 ? "www." : "";
    name += WordOf(random.Below(5000), false);
    if (random.Below(3) == 0) {
        name.append("-").append(WordOf(random.Below(5000), false));
    }
    return name.append(".").append(TopLevels[random.Below(TopLevels.size())]);
}

// A path segment: mostly words from a small vocabulary, some numbers.
std::string SegmentOf(TSplitMix64& random) {
    if (random.Below(5) == 0) {
        return std::to_string(random.Below(100000));
    }
    return WordOf(random.Below(3000), false);
}

// Cuts the line to at most high bytes, or pads it with segments to at least low bytes.
void FitLength(std::string& line, TSplitMix64& random, std::size_t low, std::size_t high) {
    while (line.size() < low) {
        line.append("/").append(SegmentOf(random));
    }
    if (line.size() > high) {
        line.resize(high);
    }
}

std::string UrlOf(std::uint64_t key) {
    TSplitMix64 random = RandomFor(key, kLine);
    std::string line = random.Below(5) == 0 ? "http://" : "https://";
    line += HostOf(random.Below(300));
    for (std::size_t n = random.Between(2, 6); n > 0; --n) {
        line.append("/").append(SegmentOf(random));
    }
    if (random.Below(4) == 0) {
        line.append("?id=").append(std::to_string(random.Below(1000000)));
    }
    FitLength(line, random, 40, 120);
    return line;
}

std::string PathOf(std::uint64_t key) {
    TSplitMix64 random = RandomFor(key, kLine);
    std::string line = "/srv/archive/customer-projects/exports/";
    line += std::to_string(2015 + random.Below(10)) + "/";
    for (std::size_t n = random.Between(1, 10); n > 0; --n) {
        line += SegmentOf(random) + "/";
    }
    line += WordOf(random.Below(20000), true) + (random.Below(2) == 0 ? ".txt" : ".csv");
    FitLength(line, random, 60, 200);
    return line;
}

// Printable bytes of both halves of the code page, for the text lines share.
std::string SharedText(std::size_t length) {
    TSplitMix64 random = RandomFor(0, kLine);
    std::string text(length, ' ');
    for (char& c : text) {
        c = static_cast<char>(0x20 + random.Below(0x5F));
    }
    return text;
}

std::string LongLineOf(std::uint64_t key, const std::string& shared, std::size_t varying) {
    TSplitMix64 random = RandomFor(key, kLine);
    std::string line = shared;
    for (std::size_t i = 0; i < varying; ++i) {
        // 0x20 to 0x7E and 0xA0 to 0xFF: letters of both cases, signs, accented letters.
        const auto pick = random.Below(0x5F + 0x60);
        line.push_back(static_cast<char>(pick < 0x5F ? 0x20 + pick : 0xA0 + pick - 0x5F));
    }
    return line;
}

// first.last or flast, a suffix, a host: at most maxLength bytes, all lower case.
std::string EmailOf(std::uint64_t key, const std::string& suffix, std::size_t maxLength) {
    TSplitMix64 random = RandomFor(key, kName);
    std::string line = Letters(random, random.Between(3, 8));
    line += random.Below(3) == 0 ? "" : ".";
    line += Letters(random, random.Between(4, 10)) + suffix + "@";
    std::string host = HostOf(random.Below(300));
    for (int tries = 0; line.size() + host.size() > maxLength; ++tries) {
        host = tries < 20 ? HostOf(random.Below(300)) : "mail.de";
    }
    return line + host;
}

// An address of one key, some of them with digits.
std::string EmailOf(std::uint64_t key) {
    TSplitMix64 random = RandomFor(key, kCase);
    return EmailOf(key, random.Below(2) == 0 ? std::to_string(random.Below(1000)) : "", 40);
}

// Another spelling of a lower-case line: Capitalised parts, all UPPER, or letters flipped at
// random.
std::string RespelledOf(std::string line, std::uint64_t seed) {
    TSplitMix64 random = RandomFor(seed, kCase);
    const auto style = random.Below(3);
    bool partStart = true;
    for (char& c : line) {
        const bool letter = c >= 'a' && c <= 'z';
        const bool upper = style == 0 ? partStart : style == 1 || random.Below(2) == 0;
        if (letter && upper) {
            c = static_cast<char>(c - 'a' + 'A');
        }
        partStart = !letter;
    }
    return line;
}

constexpr std::uint64_t RepeatedLines = 10'000'000;

// Line index -> one of RepeatedLines lines; the multiplier is prime to RepeatedLines, so every
// block of RepeatedLines consecutive indexes meets each line once, in a scattered order.
std::string RepeatedLineOf(std::uint64_t index) {
    const std::uint64_t key = (index * 2654435761) % RepeatedLines;
    const bool upper = key % 2 == 1;
    std::string digits;
    for (std::uint64_t number = key / 2; number > 0 || digits.empty(); number /= 36) {
        const auto digit = static_cast<char>(number % 36);
        const char first = digit < 10 ? '0' : (upper ? 'A' : 'a') - 10;
        digits.insert(digits.begin(), static_cast<char>(first + digit));
    }
    return (upper ? "W" : "w") + digits;
}

struct TFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using TLineOf = std::function<std::string(std::uint64_t index, TSplitMix64& random)>;

// Draws from keys/lines = 1/0.76 leave about 70 % of the lines distinct.
std::uint64_t PoolKeys(std::uint64_t lines) noexcept {
    return lines * 100 / 76 + 1;
}

// The exclude list of lines lines against the words corpus of words lines. The corpus draws one
// number per line, so its line n is found again by drawing the same numbers up to it.
TLineOf ExcludeMaker(std::uint64_t lines, std::uint64_t words) {
    const std::uint64_t keys = PoolKeys(words);
    const std::uint64_t step =
        std::max<std::uint64_t>(1, words / std::max<std::uint64_t>(1, (lines + 1) / 2));
    return [keys, step, words, replay = TSplitMix64(CorpusSeed),
            replayed = std::uint64_t{0}](std::uint64_t index, TSplitMix64&) mutable {
        if (index % 2 == 1) {
            return WordOf(keys + index / 2, true);
        }
        const std::uint64_t target = (index / 2 * step) % words;
        if (target < replayed) {
            replay = TSplitMix64(CorpusSeed);
            replayed = 0;
        }
        for (; replayed < target; ++replayed) {
            replay.Next();
        }
        ++replayed;
        return WordOf(replay.Below(keys), true);
    };
}

// Each kind as the line at an index, drawing from the file's random numbers where it needs to.
TLineOf LineMaker(std::string_view kind, std::uint64_t lines) {
    const std::uint64_t keys = PoolKeys(lines);
    const auto fromPool = [keys](std::string (*lineOf)(std::uint64_t)) -> TLineOf {
        return [keys, lineOf](std::uint64_t, TSplitMix64& random) {
            return lineOf(random.Below(keys));
        };
    };
    const std::map<std::string_view, std::function<TLineOf()>> makers = {
        {"words",
         [keys] {
             return [keys](std::uint64_t, TSplitMix64& random) {
                 return WordOf(random.Below(keys), true);
             };
         }},
        {"mixed",
         [keys] {
             return [keys](std::uint64_t, TSplitMix64& random) {
                 std::string word = WordOf(random.Below(keys), false);
                 Capitalise(word, random.Below(10));
                 return word;
             };
         }},
        {"urls", [&] { return fromPool(UrlOf); }},
        {"paths", [&] { return fromPool(PathOf); }},
        {"long1k",
         [keys] {
             return [keys, shared = SharedText(1008)](std::uint64_t, TSplitMix64& random) {
                 return LongLineOf(random.Below(keys), shared, 16);
             };
         }},
        {"long10k",
         [keys] {
             return [keys, shared = SharedText(10238)](std::uint64_t, TSplitMix64& random) {
                 return LongLineOf(random.Below(keys), shared, 2);
             };
         }},
        {"same", [] { return [line = UrlOf(1)](std::uint64_t, TSplitMix64&) { return line; }; }},
        {"distinct",
         [] {
             // The index before the host makes every line unique.
             return [](std::uint64_t index, TSplitMix64&) {
                 return EmailOf(index, std::string(".").append(std::to_string(index)), 48);
             };
         }},
        {"case",
         [keys] {
             return [keys](std::uint64_t, TSplitMix64& random) {
                 const std::uint64_t key = random.Below(keys);
                 return random.Below(10) < 4 ? RespelledOf(EmailOf(key), random.Next())
                                             : EmailOf(key);
             };
         }},
        {"repeats",
         [] { return [](std::uint64_t index, TSplitMix64&) { return RepeatedLineOf(index); }; }},
    };
    const auto found = makers.find(kind);
    if (found == makers.end()) {
        throw std::invalid_argument("unknown corpus kind");
    }
    return found->second();
}

void WriteCorpus(const TLineOf& lineOf, std::uint64_t lines, const std::string& path) {
    const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw std::runtime_error("cannot create " + path);
    }
    TSplitMix64 random(CorpusSeed);
    for (std::uint64_t i = 0; i < lines; ++i) {
        std::string line = lineOf(i, random);
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size()) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (std::fflush(file.get()) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool exclude = argc == 5 && std::string_view(argv[1]) == "exclude";
    if (argc != 4 && !exclude) {
        std::fputs("usage: wexlin-corpus words|mixed|urls|paths|long1k|long10k|same|distinct|"
                   "case|repeats LINES FILE\n"
                   "       wexlin-corpus exclude LINES FILE WORDS\n",
                   stderr);
        return 2;
    }
    try {
        const std::uint64_t lines = std::stoull(argv[2]);
        WriteCorpus(exclude ? ExcludeMaker(lines, std::stoull(argv[4])) : LineMaker(argv[1], lines),
                    lines, argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wexlin-corpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
