// Compressed files and archives as inputs, made by the real tools: each kind gives the output of
// the plain files it holds, byte for byte, in both modes, with all lines in memory and with
// sorted runs on the disk; a text that begins like a compressed file stays text; damaged,
// truncated and encrypted ones are passed over with the decoder's reason and never put a byte
// into the output that was not read as good; a list that is compressed is never the output.

#include "job/unJobRunner.h"
#include "job/unPackTools.h"
#include "system/unTestFiles.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

class TArchiveRun : public TFileTest {
protected:
    std::string Input(const std::string& name, std::string_view bytes) {
        const std::string path = Folder.Path(name);
        WriteBytes(path, bytes);
        return path;
    }

    // Packs the named files of the folder into out, or skips the test when the tool is missing.
    std::string Pack(const TPacking& packing, const std::string& files, const std::string& out) {
        if (!HaveTool(packing.Tool)) {
            return {};
        }
        EXPECT_TRUE(RunIn(Folder.Root(), PackCommand(packing, files, out)))
            << PackCommand(packing, files, out);
        return Folder.Path(out);
    }

    TJobRun Run(TJobSetup setup) {
        setup.TemporaryFolder = Temporary.Root();
        TJobRun run = RunJob(setup);
        EXPECT_TRUE(run.Ended);
        EXPECT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
        return run;
    }

    // The output of a run of the inputs, and how it ended.
    std::pair<std::string, std::string> Merge(const std::vector<std::string>& inputs,
                                              bool caseSensitive = true,
                                              std::uint64_t budget = TWexlin::DefaultMemoryBudget(),
                                              bool keepOrder = false) {
        TJobSetup setup{inputs, Out()};
        setup.CaseSensitive = caseSensitive;
        setup.MemoryBudget = budget;
        setup.KeepOrder = keepOrder;
        const TJobRun run = Run(setup);
        EXPECT_TRUE(run.Skipped.empty())
            << run.Skipped.front().Path << ": " << run.Skipped.front().Reason;
        std::string output = std::filesystem::exists(Out()) ? ReadBytes(Out()) : "";
        std::filesystem::remove(Out());
        return {output, run.Events.back()};
    }

    std::string Out() const { return Folder.Path("out.txt"); }

    TTempFolder Temporary;
};

// Random word-list lines in mixed letter case and line breaks, with repeats, ending in a break.
std::string RandomList(std::mt19937& random, std::size_t lines) {
    std::uniform_int_distribution<int> length(0, 9);
    std::uniform_int_distribution<int> letter(0, 7);
    std::string bytes;
    for (std::size_t i = 0; i < lines; ++i) {
        const int size = length(random);
        for (int j = 0; j < size; ++j) {
            bytes += "abcdABCD"[letter(random)];
        }
        bytes += i % 3 == 0 ? "\r\n" : "\n";
    }
    return bytes;
}

class TEachKind : public TArchiveRun, public ::testing::WithParamInterface<TPacking> {};

// Three lists, one with a line longer than the blocks the decoder hands over: packed together
// (one archive, or one stream of the three one after the other), they give the plain files'
// output in both modes, in memory and through sorted runs on the disk.
TEST_P(TEachKind, GivesThePlainFilesOutput) {
    const TPacking& packing = GetParam();
    std::mt19937 random(7);
    const std::vector<std::string> plain = {
        Input("a.txt", RandomList(random, 3000)),
        Input("b.txt", RandomList(random, 2000) + std::string(100000, 'L') + "\r\n"),
        Input("c.txt", RandomList(random, 4000))};
    const std::string packed = Pack(packing, "a.txt b.txt c.txt", "lists.pack");
    if (packed.empty()) {
        GTEST_SKIP() << packing.Tool << " is not installed";
    }
    for (const bool caseSensitive : {true, false}) {
        for (const std::uint64_t budget : {TWexlin::DefaultMemoryBudget(), std::uint64_t{4096}}) {
            SCOPED_TRACE(::testing::Message() << "case " << caseSensitive << ", budget " << budget);
            const auto expected = Merge(plain, caseSensitive, budget);
            const auto got = Merge({packed}, caseSensitive, budget);
            EXPECT_EQ(got.second, expected.second);
            EXPECT_TRUE(got.first == expected.first) << "the output differs from the plain files'";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TEachKind, ::testing::ValuesIn(Packings),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// Bytes that begin as a mark of a compressed file does, without being one, are text; so is a
// text whose first letters are those of a mark.
TEST_F(TArchiveRun, TextThatBeginsLikeACompressedFileIsText) {
    const std::vector<std::string> beginnings = {
        "BZh91AY&SYpassword", // bzip2's whole mark is printable
        "(\xB5/\xFDword",     // so is zstd's, in Windows-1252
        "PK list",
        "BZh9",
        "7z words",
        "\x1F\x8Bgz",
        "ustar"};
    for (const std::string& first : beginnings) {
        SCOPED_TRACE(first);
        const std::string text = first + "\nzebra\r\napple\n";
        const std::string reordered = "apple\nzebra\n" + first + "\n";
        const auto expected = Merge({Input("reordered.txt", reordered)});
        const auto got = Merge({Input("list.gz", text)});
        EXPECT_EQ(got, expected);
    }
}

// A member whose text has an end-of-text marker inside is cut there, and told by its own name;
// the other members are read whole. Members of no regular file (folders) are no inputs.
TEST_F(TArchiveRun, MembersAreNamedByArchiveAndMember) {
    if (!HaveTool("zip")) {
        GTEST_SKIP() << "zip is not installed";
    }
    std::filesystem::create_directory(Folder.Path("sub"));
    Input("sub/a.txt", "a\n\x1A"
                       "hidden\n");
    Input("b.txt", "b\n");
    ASSERT_TRUE(RunIn(Folder.Root(), "zip -q -r lists.zip sub b.txt"));
    const TJobRun run = Run({{Folder.Path("lists.zip")}, Out()});
    EXPECT_EQ(run.Events.back(), Finished(0));
    EXPECT_EQ(ReadBytes(Out()), "a\r\nb\r\n");
    ASSERT_EQ(run.Cut.size(), 1u);
    EXPECT_EQ(run.Cut[0].Path, Folder.Path("lists.zip") + ":sub/a.txt");
    EXPECT_EQ(run.Cut[0].Cut.MarkerOffset, 2u);
    EXPECT_TRUE(run.Skipped.empty());
}

// A compressed member is not opened further: it is passed over, by its name.
TEST_F(TArchiveRun, CompressedMemberIsPassedOver) {
    if (!HaveTool("zip") || !HaveTool("gzip")) {
        GTEST_SKIP() << "zip or gzip is not installed";
    }
    Input("inner.txt", "inner\n");
    Input("plain.txt", "plain\n");
    ASSERT_TRUE(RunIn(Folder.Root(), "gzip inner.txt && zip -q lists.zip inner.txt.gz plain.txt"));
    const TJobRun run = Run({{Folder.Path("lists.zip")}, Out()});
    EXPECT_EQ(run.Events.back(), Finished(0));
    EXPECT_EQ(ReadBytes(Out()), "plain\r\n");
    ASSERT_EQ(run.Skipped.size(), 1u);
    EXPECT_EQ(run.Skipped[0].Path, Folder.Path("lists.zip") + ":inner.txt.gz");
    EXPECT_EQ(run.Skipped[0].Code, ioc::InvalidData);
    EXPECT_NE(run.Skipped[0].Reason.find("gzip"), std::string::npos) << run.Skipped[0].Reason;
}

// A solid 7z of LZMA2 in parts, decoded side by side, gives its members as libarchive gives
// those of the same files packed with LZMA: the same output in both modes, in memory and with
// runs on the disk, and the same members passed over and cut, by the same names (an empty
// member, a folder and a member in it, a compressed member, a member with a marker); both
// outputs are those of the plain files.
TEST_F(TArchiveRun, Solid7zInPartsGivesWhatLibarchiveGives) {
    if (!HaveTool("7z") || !HaveTool("gzip")) {
        GTEST_SKIP() << "7z or gzip is not installed";
    }
    std::mt19937 random(34);
    std::filesystem::create_directory(Folder.Path("sub"));
    const std::vector<std::string> plain = {
        Input("a.txt", RandomList(random, 20000)), Input("empty.txt", ""),
        Input("sub/b.txt", RandomList(random, 5000) + "\x1A" + RandomList(random, 100)),
        Input("c.txt", RandomList(random, 30000))};
    Input("inner.txt", RandomList(random, 100));
    ASSERT_TRUE(RunIn(Folder.Root(), "gzip inner.txt"));
    const std::string files = "a.txt empty.txt sub inner.txt.gz c.txt";
    const std::string packed = Folder.Path("lists.7z");
    const auto runOf = [&](const std::string& options, bool caseSensitive, std::uint64_t budget) {
        std::filesystem::remove(packed);
        EXPECT_TRUE(RunIn(Folder.Root(), "7z a -bd " + options + " lists.7z " + files));
        TJobSetup setup{{packed}, Out()};
        setup.CaseSensitive = caseSensitive;
        setup.MemoryBudget = budget;
        TJobRun run = Run(setup);
        const std::string output = ReadBytes(Out());
        std::filesystem::remove(Out());
        return std::pair{std::move(run), output};
    };
    for (const bool caseSensitive : {true, false}) {
        for (const std::uint64_t budget : {TWexlin::DefaultMemoryBudget(), std::uint64_t{4096}}) {
            SCOPED_TRACE(::testing::Message() << "case " << caseSensitive << ", budget " << budget);
            const auto [parts, partsOutput] =
                runOf("-mmt=4 -m0=lzma2:d=64k:c=4k", caseSensitive, budget);
            const auto [lzma, lzmaOutput] = runOf("-m0=lzma", caseSensitive, budget);
            EXPECT_EQ(parts.Events.back(), lzma.Events.back());
            EXPECT_TRUE(partsOutput == lzmaOutput) << "the outputs differ";
            ASSERT_EQ(parts.Skipped.size(), 1u);
            ASSERT_EQ(lzma.Skipped.size(), 1u);
            EXPECT_EQ(parts.Skipped[0].Path, packed + ":inner.txt.gz");
            EXPECT_EQ(parts.Skipped[0].Path, lzma.Skipped[0].Path);
            ASSERT_EQ(parts.Cut.size(), 1u);
            ASSERT_EQ(lzma.Cut.size(), 1u);
            EXPECT_EQ(parts.Cut[0].Path, packed + ":sub/b.txt");
            EXPECT_EQ(parts.Cut[0].Path, lzma.Cut[0].Path);
            EXPECT_EQ(parts.Cut[0].Cut.MarkerOffset, lzma.Cut[0].Cut.MarkerOffset);
            std::vector<std::string> expected = plain;
            expected[2] = Input("b-to-marker.txt",
                                ReadBytes(plain[2]).substr(0, ReadBytes(plain[2]).find('\x1A')));
            EXPECT_TRUE(partsOutput == Merge(expected, caseSensitive, budget).first)
                << "the output differs from the plain files'";
        }
    }
}

// Damaged, truncated and encrypted inputs: each is passed over, named (an archive's member by
// its own name) with the decoder's reason, and the other input is read whole. A stream or member
// that fails after it gave lines (a checksum that does not match, an end cut off) leaves none of
// them in the output, in memory and with runs on the disk, keeping the order too: the output is
// exactly that of the lists that were read whole.
TEST_F(TArchiveRun, DamagedTruncatedAndEncryptedArePassedOverByName) {
    if (!HaveTool("gzip") || !HaveTool("xz") || !HaveTool("zstd") || !HaveTool("zip") ||
        !HaveTool("7z")) {
        GTEST_SKIP() << "gzip, xz, zstd, zip or 7z is not installed";
    }
    std::mt19937 random(11);
    const std::string a = Input("a.txt", RandomList(random, 60000));
    Input("b.txt", RandomList(random, 60000));
    const std::string other = Input("other.txt", "other-list-line\n");
    const auto damage = [this](const std::string& name, std::size_t fromEnd) {
        std::string bytes = ReadBytes(Folder.Path(name));
        const std::size_t at = fromEnd == 0 ? bytes.size() / 2 : bytes.size() - fromEnd;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        WriteBytes(Folder.Path(name), bytes);
    };
    const auto cut = [this](const std::string& name, std::size_t keep) {
        WriteBytes(Folder.Path(name), ReadBytes(Folder.Path(name)).substr(0, keep));
    };
    ASSERT_TRUE(RunIn(Folder.Root(), "gzip -c a.txt > damaged.gz && gzip -c a.txt > cut.gz && "
                                     "gzip -c a.txt > crc.gz && xz -c a.txt > damaged.xz && "
                                     "xz -c a.txt > cut.xz && zstd -q -c a.txt > cut.zst && "
                                     "tar cf cut.tar a.txt b.txt && "
                                     "zip -q cut.zip a.txt b.txt && "
                                     "zip -q -P secret locked.zip a.txt && "
                                     "7z a -bd -psecret locked.7z a.txt && "
                                     "7z a -bd -psecret -mhe=on hidden.7z a.txt && "
                                     "7z a -bd -ms=off apart.7z a.txt b.txt && "
                                     "7z a -bd -mmt=4 -m0=lzma2:d=64k:c=64k parts.7z a.txt b.txt"));
    damage("damaged.gz", 0);
    damage("crc.gz", 8); // the checksum of the text, which is whole
    damage("damaged.xz", 0);
    damage("apart.7z", ReadBytes(Folder.Path("apart.7z")).size() / 4); // in b.txt's block
    damage("parts.7z", ReadBytes(Folder.Path("parts.7z")).size() / 4); // a part of b.txt's
    cut("cut.gz", ReadBytes(Folder.Path("cut.gz")).size() / 2);
    cut("cut.xz", ReadBytes(Folder.Path("cut.xz")).size() / 2);
    cut("cut.zst", ReadBytes(Folder.Path("cut.zst")).size() / 2);
    cut("cut.tar", ReadBytes(Folder.Path("cut.tar")).size() * 3 / 4);
    cut("cut.zip", ReadBytes(Folder.Path("cut.zip")).size() * 3 / 4);
    struct TCase {
        std::string File;
        std::string Named; // the input passed over
        bool KeepsA;       // a.txt is read whole before it
    };
    const std::string root = Folder.Root() + "/";
    const TCase cases[] = {
        {"damaged.gz", root + "damaged.gz", false},
        {"crc.gz", root + "crc.gz", false},
        {"damaged.xz", root + "damaged.xz", false},
        {"cut.gz", root + "cut.gz", false},
        {"cut.xz", root + "cut.xz", false},
        {"cut.zst", root + "cut.zst", false},
        {"cut.tar", root + "cut.tar:b.txt", true},
        {"cut.zip", root + "cut.zip:b.txt", true},
        {"locked.zip", root + "locked.zip:a.txt", false},
        {"locked.7z", root + "locked.7z:a.txt", false},
        {"hidden.7z", root + "hidden.7z", false},
        {"apart.7z", root + "apart.7z:b.txt", true}, // its blocks decoded side by side
        {"parts.7z", root + "parts.7z:b.txt", true}, // its parts decoded side by side
    };
    struct TWay {
        bool CaseSensitive;
        std::uint64_t Budget;
        bool KeepOrder;
    };
    const TWay ways[] = {{true, TWexlin::DefaultMemoryBudget(), false},
                         {false, 4096, false},
                         {true, 4096, true},
                         {false, TWexlin::DefaultMemoryBudget(), true}};
    for (const TWay& way : ways) {
        SCOPED_TRACE(::testing::Message() << "case " << way.CaseSensitive << ", budget "
                                          << way.Budget << ", keep order " << way.KeepOrder);
        const auto expected = [&](bool keepsA) {
            return Merge(keepsA ? std::vector<std::string>{a, other} : std::vector{other},
                         way.CaseSensitive, way.Budget, way.KeepOrder)
                .first;
        };
        const std::string withA = expected(true);
        const std::string withoutA = expected(false);
        for (const TCase& row : cases) {
            SCOPED_TRACE(row.File);
            TJobSetup setup{{Folder.Path(row.File), other}, Out()};
            setup.CaseSensitive = way.CaseSensitive;
            setup.MemoryBudget = way.Budget;
            setup.KeepOrder = way.KeepOrder;
            const TJobRun run = Run(setup);
            ASSERT_EQ(run.Events.back().rfind("finished:", 0), 0u) << run.Events.back();
            ASSERT_EQ(run.Skipped.size(), 1u);
            EXPECT_EQ(run.Skipped[0].Path, row.Named);
            EXPECT_EQ(run.Skipped[0].Code, ioc::InvalidData);
            EXPECT_FALSE(run.Skipped[0].Reason.empty());
            EXPECT_TRUE(ReadBytes(Out()) == (row.KeepsA ? withA : withoutA))
                << "the output holds other lines than those of the lists read whole";
        }
    }
}

// An exclude list may be compressed as well; one that cannot be read whole ends the run, named
// with the decoder's reason, before anything is written.
TEST_F(TArchiveRun, CompressedExcludeList) {
    if (!HaveTool("xz")) {
        GTEST_SKIP() << "xz is not installed";
    }
    const std::string input = Input("in.txt", "kiwi\npear\napple\n");
    Input("tried.txt", "pear\n");
    ASSERT_TRUE(RunIn(Folder.Root(), "xz -k tried.txt"));
    TJobSetup setup{{input}, Out()};
    setup.Excludes = {Folder.Path("tried.txt.xz")};
    TJobRun run = Run(setup);
    EXPECT_EQ(run.Events.back(), Finished(0));
    EXPECT_EQ(run.ExcludedLines, 1u);
    EXPECT_EQ(ReadBytes(Out()), "apple\r\nkiwi\r\n");

    WriteBytes(Folder.Path("cut.xz"), ReadBytes(Folder.Path("tried.txt.xz")).substr(0, 30));
    setup.Excludes = {Folder.Path("cut.xz")};
    WriteBytes(Out(), "old\r\n");
    run = Run(setup);
    EXPECT_EQ(run.Events.back(), ExcludeUnread);
    ASSERT_TRUE(run.ExcludeFailure.has_value());
    EXPECT_EQ(run.ExcludeFailure->Path, Folder.Path("cut.xz"));
    EXPECT_EQ(run.ExcludeFailure->Code, ioc::InvalidData);
    EXPECT_FALSE(run.ExcludeFailure->Reason.empty());
    EXPECT_EQ(ReadBytes(Out()), "old\r\n");
}

// A zip of a thousand small lists gives what the lists give as files.
TEST_F(TArchiveRun, ZipOfAThousandListsGivesWhatTheFilesGive) {
    if (!HaveTool("zip")) {
        GTEST_SKIP() << "zip is not installed";
    }
    std::mt19937 random(3);
    std::vector<std::string> lists;
    std::string names;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "list" + std::to_string(i) + ".txt";
        lists.push_back(Input(name, RandomList(random, 20)));
        names += name + "\n";
    }
    Input("names", names);
    ASSERT_TRUE(RunIn(Folder.Root(), "zip -q lists.zip -@ < names"));
    for (const bool caseSensitive : {true, false}) {
        EXPECT_EQ(Merge({Folder.Path("lists.zip")}, caseSensitive), Merge(lists, caseSensitive));
    }
}

// An output that is compressed or an archive is refused before anything is loaded, in either
// mode, and left as it is.
TEST_F(TArchiveRun, PackedOutputIsRefusedBeforeLoading) {
    if (!HaveTool("gzip") || !HaveTool("zip")) {
        GTEST_SKIP() << "gzip or zip is not installed";
    }
    const std::string input = Input("in.txt", "b\na\n");
    ASSERT_TRUE(RunIn(Folder.Root(), "gzip -c in.txt > list.gz && zip -q list.zip in.txt"));
    for (const std::string name : {"list.gz", "list.zip"}) {
        for (const TOutputMode mode : {omOverwrite, omAppend}) {
            SCOPED_TRACE(name);
            const std::string output = Folder.Path(name);
            const std::string before = ReadBytes(output);
            const TJobRun run = Run({{input, output}, output, mode});
            EXPECT_EQ(run.Events, (std::vector<std::string>{OutputFailed}));
            EXPECT_EQ(run.Output.Trouble, otPacked);
            EXPECT_EQ(run.Output.Packed,
                      name == "list.gz" ? TPackedKind::pkGzip : TPackedKind::pkZip);
            EXPECT_EQ(ReadBytes(output), before);
        }
    }
}

} // namespace
