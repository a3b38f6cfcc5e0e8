// The groups of a run that keeps the input order, held against a model: each group once, as its
// first line met and in the order met, with its count, and the exclude lines that an input line
// repeats. The inputs come as batches taken whole, looked up a part at a time on several threads,
// and as single lines in between, which look up the lines waiting first; the parts range from a
// line each to more than a whole input, the lines from empty to longer than a record holds, in
// both letter cases, so that groups of one spelling meet in different parts and on different
// threads.

#include "job/unFirstLines.h"

#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string Key(const std::string& line, bool caseSensitive) {
    if (caseSensitive) {
        return line;
    }
    std::string key = line;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// A word from a small set, so that it repeats, in a random spelling; now and then one longer
// than a record holds, or empty.
std::string RandomLine(std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 2999);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> coin(0, 1);
    const int k = kind(random);
    if (k == 0) {
        return {};
    }
    std::string line(1, 'w');
    line.append(std::to_string(pick(random)));
    if (k < 6) {
        line.append(20, 'x');
        line.append(std::to_string(pick(random) % 40));
    }
    for (char& c : line) {
        if (coin(random) == 0) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return line;
}

struct TModel {
    std::vector<std::string> Inputs;
    std::vector<std::uint64_t> Counts;
    std::vector<std::string> Excludes;
    std::vector<bool> Hits;
};

TModel ModelOf(const std::vector<std::string>& excludes, const std::vector<std::string>& inputs,
               bool caseSensitive) {
    TModel model;
    std::map<std::string, std::size_t> excludeAt;
    std::map<std::string, std::size_t> inputAt;
    for (const std::string& line : excludes) {
        if (!line.empty() &&
            excludeAt.emplace(Key(line, caseSensitive), model.Excludes.size()).second) {
            model.Excludes.push_back(line);
            model.Hits.push_back(false);
        }
    }
    for (const std::string& line : inputs) {
        if (line.empty()) {
            continue;
        }
        const std::string key = Key(line, caseSensitive);
        if (const auto hit = excludeAt.find(key); hit != excludeAt.end()) {
            model.Hits[hit->second] = true;
        } else if (const auto [at, added] = inputAt.emplace(key, model.Inputs.size()); added) {
            model.Inputs.push_back(line);
            model.Counts.push_back(1);
        } else {
            ++model.Counts[at->second];
        }
    }
    return model;
}

void ExpectMatches(TFirstLines& lines, const TModel& model, bool counted) {
    const auto inputs = lines.Inputs();
    ASSERT_EQ(inputs.size(), model.Inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_EQ(inputs[i].View(), model.Inputs[i]) << "group " << i;
        ASSERT_EQ(lines.Count(i), counted ? model.Counts[i] : 1u) << model.Inputs[i];
    }
    const auto excludes = lines.Excludes();
    ASSERT_EQ(excludes.size(), model.Excludes.size());
    for (std::size_t i = 0; i < excludes.size(); ++i) {
        ASSERT_EQ(excludes[i].View(), model.Excludes[i]);
        ASSERT_EQ(lines.Hit(i), model.Hits[i]) << model.Excludes[i];
    }
}

// caseSensitive, counted, threads, part records
using TCase = std::tuple<bool, bool, unsigned, std::size_t>;
class TFirstLinesModel : public ::testing::TestWithParam<TCase> {};

TEST_P(TFirstLinesModel, BatchesAndSingleLinesMatchModel) {
    const auto [caseSensitive, counted, threads, partRecords] = GetParam();
    std::mt19937 random(static_cast<unsigned>(threads * 131 + partRecords));
    std::vector<std::string> excludes(300);
    for (std::string& line : excludes) {
        line = RandomLine(random);
    }
    std::vector<std::string> inputs(60000);
    for (std::string& line : inputs) {
        line = RandomLine(random);
    }
    TFirstLines lines(caseSensitive, counted, TLineTable::MaxSize, threads, partRecords);
    // Twice: the second time after Clear, which keeps the slots' room.
    for (int round = 0; round < 2; ++round) {
        TLineTable excludeBatch;
        for (const std::string& line : excludes) {
            excludeBatch.Add(line);
        }
        lines.AddAll(excludeBatch.Records(), true);
        std::uniform_int_distribution<std::size_t> batchSize(1, 9000);
        std::uniform_int_distribution<int> single(0, 9);
        for (std::size_t at = 0; at < inputs.size();) {
            if (single(random) == 0) {
                lines.Add(inputs[at++], false);
                continue;
            }
            TLineTable batch(TLineTable::MaxSize, TLineTable::TextChunkBytes);
            for (const std::size_t end = std::min(inputs.size(), at + batchSize(random)); at < end;
                 ++at) {
                batch.Add(inputs[at]);
            }
            lines.TakeAll(batch);
            EXPECT_EQ(batch.Size(), 0u) << "the batch is taken whole";
        }
        ExpectMatches(lines, ModelOf(excludes, inputs, caseSensitive), counted);
        lines.Clear();
        EXPECT_TRUE(lines.Inputs().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, TFirstLinesModel,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(1u, 2u, 5u),
                                            ::testing::Values(std::size_t{1}, std::size_t{4999},
                                                              std::size_t{20000},
                                                              TFirstLines::DefaultPartRecords)));

} // namespace
