// The groups of a run that keeps the input order, held against a model: each group once, as its
// first line met and in the order met, with its count, and the exclude lines that an input line
// repeats. The inputs come as batches of short lines taken whole, looked up a part at a time on
// several threads, and as batches with long lines and single lines in between, which look up the
// lines waiting first; the parts range from a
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

// A word from a small set, so that it repeats, in a random spelling; now and then empty, and
// where long ones may come, one longer than a record holds.
std::string RandomLine(std::mt19937& random, bool mayBeLong) {
    std::uniform_int_distribution<int> pick(0, 2999);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> coin(0, 1);
    const int k = kind(random);
    if (k == 0) {
        return {};
    }
    std::string line(1, 'w');
    line.append(std::to_string(pick(random)));
    if (mayBeLong && k < 6) {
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
        line = RandomLine(random, true);
    }
    // The inputs as they come: single lines, batches of short lines only, which are taken whole,
    // and batches with long lines among them, which go line by line.
    std::vector<std::vector<std::string>> batches;
    std::vector<std::string> inputs;
    std::uniform_int_distribution<std::size_t> batchSize(2, 9000);
    std::uniform_int_distribution<int> kind(0, 9);
    while (inputs.size() < 60000) {
        const int k = kind(random);
        batches.emplace_back(k == 0 ? 1 : batchSize(random));
        for (std::string& line : batches.back()) {
            line = RandomLine(random, k < 4);
            inputs.push_back(line);
        }
    }
    TFirstLines lines(caseSensitive, counted, TLineTable::MaxSize, threads, partRecords);
    // Twice: the second time after Clear, which keeps the slots' room.
    for (int round = 0; round < 2; ++round) {
        TLineTable excludeBatch;
        for (const std::string& line : excludes) {
            excludeBatch.Add(line);
        }
        lines.AddAll(excludeBatch.Records(), true);
        for (const std::vector<std::string>& part : batches) {
            if (part.size() == 1) {
                lines.Add(part.front(), false);
                continue;
            }
            TLineTable batch(TLineTable::MaxSize, TLineTable::TextChunkBytes);
            for (const std::string& line : part) {
                batch.Add(line);
            }
            lines.TakeAll(batch);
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
