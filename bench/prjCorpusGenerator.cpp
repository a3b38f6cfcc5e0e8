// Writes the benchmark's test corpora: the same bytes on every machine and every run, since
// all randomness comes from a fixed-seed splitmix64 and no library distribution.
//
//   wexlin-corpus words LINES FILE   word-list lines: 4 to 14 characters, lower-case letters
//                                    and some digits, about 30 % repeated, in random order
//   wexlin-corpus mixed LINES FILE   dictionary words in lower, Capitalised and UPPER case, so
//                                    that ignoring case removes about 30 % of the lines
//
// Lines end with LF. Each line is drawn independently from a pool of keys about 1.3 times the
// line count, which gives the share of repeats and spreads them over the whole file.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

private:
    std::uint64_t FState;
};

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

// The word of one key: always the same word for the same key.
std::string WordOf(std::uint64_t key, bool withDigits) {
    TSplitMix64 random(CorpusSeed ^ (key * 0xD1B54A32D192ED03));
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

struct TFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

void WriteCorpus(std::string_view kind, std::uint64_t lines, const std::string& path) {
    const bool mixed = kind == "mixed";
    if (!mixed && kind != "words") {
        throw std::invalid_argument("unknown corpus kind");
    }
    const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw std::runtime_error("cannot create " + path);
    }
    // Draws from keys/lines = 1/0.76 leave about 70 % of the lines distinct.
    const std::uint64_t keys = lines * 100 / 76 + 1;
    TSplitMix64 random(CorpusSeed);
    for (std::uint64_t i = 0; i < lines; ++i) {
        std::string word = WordOf(random.Below(keys), !mixed);
        if (mixed) {
            Capitalise(word, random.Below(10));
        }
        word += '\n';
        if (std::fwrite(word.data(), 1, word.size(), file.get()) != word.size()) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (std::fflush(file.get()) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: wexlin-corpus words|mixed LINES FILE\n", stderr);
        return 2;
    }
    try {
        WriteCorpus(argv[1], std::stoull(argv[2]), argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wexlin-corpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
