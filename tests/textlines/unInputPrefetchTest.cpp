// Inputs read ahead of their turn: a text read ahead reads as the file itself reads (its lines,
// where its text ends short, its identity, its failure), and whatever is not an ordinary file of
// a few bytes is left to the caller.

#include "textlines/unInputPrefetch.h"

#include "system/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// What reading a file gave: its lines, where its text ended short, and the code it failed with.
struct TReading {
    std::vector<std::string> Lines;
    std::optional<TTextCut> Cut;
    std::optional<TFileIdentity> Identity;
    std::int32_t Failure = 0;
};

TReading Read(const std::string& path, std::optional<TFileText> text) {
    TReading reading;
    TTextLineFile file;
    try {
        if (text) {
            file.OpenRead(path, std::move(*text));
        } else {
            file.OpenRead(path);
        }
        file.ReadLines([&](std::string_view line) { reading.Lines.emplace_back(line); });
        reading.Identity = file.OpenedAs();
        reading.Cut = file.TextCut();
        file.Close();
    } catch (const EInOutError& error) {
        reading.Failure = error.Code;
        file.Discard();
    }
    return reading;
}

void ExpectSameReading(const TReading& ahead, const TReading& direct) {
    EXPECT_EQ(ahead.Lines, direct.Lines);
    EXPECT_EQ(ahead.Failure, direct.Failure);
    ASSERT_EQ(ahead.Cut.has_value(), direct.Cut.has_value());
    if (ahead.Cut) {
        EXPECT_EQ(ahead.Cut->MarkerOffset, direct.Cut->MarkerOffset);
        EXPECT_EQ(ahead.Cut->BytesAfter, direct.Cut->BytesAfter);
        EXPECT_EQ(ahead.Cut->AllCounted, direct.Cut->AllCounted);
    }
    ASSERT_EQ(ahead.Identity.has_value(), direct.Identity.has_value());
    if (ahead.Identity) {
        EXPECT_TRUE(ahead.Identity->Unchanged(*direct.Identity));
    }
}

// Every case with one reader and with two, which take the files in turn and finish them out of
// order.
class TInputPrefetchTest : public TFileTest, public ::testing::WithParamInterface<std::size_t> {};

// Texts across the 128-byte transfers, with and without an end-of-text marker and bytes after
// it, a CR at the very end, an empty file, files that end at a transfer's end and just before
// and after it; a file missing and a folder, which fail as their open
// fails; a file whose read fails.
TEST_P(TInputPrefetchTest, TextReadAheadReadsAsTheFile) {
    std::string transfers;
    for (int i = 0; i < 40; ++i) {
        transfers += "line " + std::to_string(i) + " of a file read in transfers\r\n";
    }
    const std::vector<std::string> contents = {"",
                                               "a\r\nb\nc",
                                               "ends with a CR\r",
                                               transfers,
                                               transfers + "\x1A" + transfers,
                                               "ab\x1A"
                                               "cd\nef\n",
                                               "\x1A",
                                               transfers.substr(0, 130) + "\x1A",
                                               transfers.substr(0, 256),
                                               transfers.substr(0, 127),
                                               transfers.substr(0, 129)};
    std::vector<std::string> paths;
    for (const auto& content : contents) {
        paths.push_back(Folder.Path("in" + std::to_string(paths.size()) + ".txt"));
        WriteBytes(paths.back(), content);
    }
    paths.push_back(Folder.Path("missing.txt"));
    paths.push_back(Folder.Root());
    paths.push_back(UnreadableFile);
    TInputPrefetch prefetch(paths, nullptr, TReadAhead::MaxAheadBytes, GetParam());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        std::optional<TFileText> text = prefetch.Take(i);
        if (i < contents.size()) {
            ASSERT_TRUE(text) << "a small ordinary file is read ahead";
        }
        ExpectSameReading(Read(paths[i], std::move(text)), Read(paths[i], std::nullopt));
    }
}

// Holding at most one byte ahead, every file is still read ahead, one at a time.
TEST_P(TInputPrefetchTest, ReadsAheadOneFileAtATimeWhenHeldBack) {
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        paths.push_back(Folder.Path("in" + std::to_string(i) + ".txt"));
        WriteBytes(paths.back(), "file " + std::to_string(i) + "\n");
    }
    TInputPrefetch prefetch(paths, nullptr, 1, GetParam());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<TFileText> text = prefetch.Take(i);
        ASSERT_TRUE(text);
        EXPECT_EQ(std::string(text->Bytes.begin(), text->Bytes.end()),
                  "file " + std::to_string(i) + "\n");
    }
}

// The standard input, a device and a file too large to be held are the caller's to read, in
// their turn; the files after them are read ahead all the same.
TEST_P(TInputPrefetchTest, LeavesAnythingButSmallOrdinaryFilesToTheCaller) {
    const std::string large = Folder.Path("large.txt");
    WriteBytes(large, std::string(TInputPrefetch::MaxFileBytes + 1, 'x'));
    const std::string small = Folder.Path("small.txt");
    WriteBytes(small, "small\n");
    const std::vector<std::string> paths = {"", NullDevice, large, small};
    TInputPrefetch prefetch(paths, nullptr, TReadAhead::MaxAheadBytes, GetParam());
    EXPECT_FALSE(prefetch.Take(0));
    EXPECT_FALSE(prefetch.Take(1));
    EXPECT_FALSE(prefetch.Take(2));
    EXPECT_TRUE(prefetch.Take(3));
}

#if !defined(_WIN32)
// A FIFO is never opened ahead: an open and a close before its turn would let its writer start
// writing to a reader that then goes away.
TEST_P(TInputPrefetchTest, LeavesAFifoUnopened) {
    const std::string fifo = Folder.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string after = Folder.Path("after.txt");
    WriteBytes(after, "after\n");
    TInputPrefetch prefetch({fifo, after}, nullptr, TReadAhead::MaxAheadBytes, GetParam());
    EXPECT_FALSE(prefetch.Take(0));
    EXPECT_TRUE(prefetch.Take(1));
    // No reader has come: a writer that does not wait is still refused.
    EXPECT_LT(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
    EXPECT_EQ(errno, ENXIO);
}
#endif

// Once the run is aborted every input still gets its answer, so nobody waits for good.
TEST_P(TInputPrefetchTest, AnAbortAnswersEveryInput) {
    std::vector<std::string> paths;
    for (int i = 0; i < 50; ++i) {
        paths.push_back(Folder.Path("in" + std::to_string(i) + ".txt"));
        WriteBytes(paths.back(), std::string(1000, 'a') + "\n");
    }
    const TStopRequest stop{true};
    TInputPrefetch prefetch(paths, &stop, 1, GetParam());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<TFileText> text = prefetch.Take(i);
        EXPECT_TRUE(!text || text->Failure) << "no file is read whole after an abort";
    }
}

// An abort while the readers are at work: the inputs taken before it are whole, and every one
// after it still gets its answer.
TEST_P(TInputPrefetchTest, AnAbortWhileReadingAnswersEveryInput) {
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        paths.push_back(Folder.Path("in" + std::to_string(i) + ".txt"));
        WriteBytes(paths.back(), std::string(3000, static_cast<char>('a' + i % 26)) + "\n");
    }
    TStopRequest stop{false};
    TInputPrefetch prefetch(paths, &stop, 1, GetParam());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i == 20) {
            stop.store(true);
        }
        const std::optional<TFileText> text = prefetch.Take(i);
        if (i < 20) {
            ASSERT_TRUE(text && !text->Failure) << i;
            EXPECT_EQ(text->Bytes.size(), 3001u) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, TInputPrefetchTest, ::testing::Values(1u, 2u),
                         [](const auto& readers) {
                             return readers.param == 1 ? std::string("OneReader")
                                                       : std::string("TwoReaders");
                         });

} // namespace
