// Compressed inputs on the command line: a gzip list named or on standard input, what the tool
// says of a damaged one and of a kind its build cannot read, and the output that is compressed.
// The bytes were made by gzip -9n and xz from the same short list, so the test needs no tool and
// runs on the Windows build as well, which reads gzip alone.

#include "unCliFixture.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include "job/unPackTools.h"
#endif

namespace {

class TCliArchiveTest : public TCliTest {};

std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return {bytes.begin(), bytes.end()};
}

// "pear\r\napple\nfig\npear\n"
const std::string Gzip =
    Bytes({0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x2b, 0x48, 0x4d,
           0x2c, 0xe2, 0xe5, 0x4a, 0x2c, 0x28, 0xc8, 0x49, 0xe5, 0x4a, 0xcb, 0x4c, 0xe7,
           0x2a, 0x00, 0xf2, 0xb9, 0x00, 0x1d, 0x1f, 0x8b, 0x05, 0x15, 0x00, 0x00, 0x00});
const std::string Xz =
    Bytes({0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00, 0x00, 0x04, 0xe6, 0xd6, 0xb4, 0x46, 0x02, 0x00,
           0x21, 0x01, 0x16, 0x00, 0x00, 0x00, 0x74, 0x2f, 0xe5, 0xa3, 0x01, 0x00, 0x14, 0x70,
           0x65, 0x61, 0x72, 0x0d, 0x0a, 0x61, 0x70, 0x70, 0x6c, 0x65, 0x0a, 0x66, 0x69, 0x67,
           0x0a, 0x70, 0x65, 0x61, 0x72, 0x0a, 0x00, 0x00, 0x00, 0x00, 0xe4, 0x1f, 0x49, 0x81,
           0xd0, 0x79, 0x9b, 0x09, 0x00, 0x01, 0x2d, 0x15, 0x2f, 0x0b, 0x71, 0x6d, 0x1f, 0xb6,
           0xf3, 0x7d, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x59, 0x5a});
const std::string Merged = "apple\r\nfig\r\npear\r\n";

TEST_F(TCliArchiveTest, GzipListNamedOrOnStandardInput) {
    WriteFile("list.gz", Gzip);
    TChildResult result = Run({"-o", PathOf("out.txt"), PathOf("list.gz")});
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(result.Errors, FinishedReport(1));
    EXPECT_EQ(ReadFile("out.txt"), Merged);
    result = Run({"-o", PathOf("stdin.txt"), "-"}, Gzip);
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(ReadFile("stdin.txt"), Merged);
}

// The checksum at the stream's end does not match: the list is named with the reason and the
// run ends with 3. The decoder's last step, which found the damage, gave nothing as good, and in
// a list this short that is all of it; a stream cut short before its first line gives none.
TEST_F(TCliArchiveTest, DamagedAndTruncatedGzipAreNamed) {
    std::string damaged = Gzip;
    damaged[damaged.size() - 6] = static_cast<char>(damaged[damaged.size() - 6] ^ 0x01);
    WriteFile("damaged.gz", damaged);
    WriteFile("cut.gz", Gzip.substr(0, 20));
    WriteFile("other.txt", "kiwi\n");
    const TChildResult result =
        Run({"-o", PathOf("out.txt"), PathOf("damaged.gz"), PathOf("cut.gz"), PathOf("other.txt")});
    EXPECT_EQ(result.ExitStatus, 3);
    EXPECT_NE(result.Errors.find("wexlin-cli: skipped " + PathOf("damaged.gz") +
                                 ": damaged gzip stream: incorrect data check\n"),
              std::string::npos)
        << result.Errors;
    EXPECT_NE(result.Errors.find("wexlin-cli: skipped " + PathOf("cut.gz") +
                                 ": unexpected end of the gzip stream: the file is truncated\n"),
              std::string::npos)
        << result.Errors;
    EXPECT_EQ(ReadFile("out.txt"), "kiwi\r\n");
}

// The Linux build reads xz; the Windows build says that it cannot, and passes the list over.
TEST_F(TCliArchiveTest, XzIsReadWhereTheBuildCan) {
    WriteFile("list.xz", Xz);
    WriteFile("other.txt", "kiwi\n");
    const TChildResult result =
        Run({"-o", PathOf("out.txt"), PathOf("list.xz"), PathOf("other.txt")});
#if defined(_WIN32)
    EXPECT_EQ(result.ExitStatus, 3);
    EXPECT_NE(result.Errors.find("wexlin-cli: skipped " + PathOf("list.xz") +
                                 ": this build of Wexlin cannot read xz files\n"),
              std::string::npos)
        << result.Errors;
    EXPECT_EQ(ReadFile("out.txt"), "kiwi\r\n");
#else
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(ReadFile("out.txt"), "apple\r\nfig\r\nkiwi\r\npear\r\n");
#endif
}

// A compressed output is refused before the lists are read, and left as it was.
TEST_F(TCliArchiveTest, CompressedOutputIsRefused) {
    WriteFile("list.gz", Gzip);
    WriteFile("new.txt", "kiwi\n");
    for (const std::string mode : {"-o", "-ao"}) {
        const TChildResult result = Run({mode, PathOf("list.gz"), PathOf("new.txt")});
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.Errors,
                  "wexlin-cli: " + PathOf("list.gz") +
                      ": it is gzip data, and output is written as text: it is left as it is; "
                      "name a new output file\nUnable to open output file.\n");
        EXPECT_EQ(ReadFile("list.gz"), Gzip);
    }
}

#if !defined(_WIN32)
// An archive on standard input: zip is read as it comes, 7z (whose directory is at its end) is
// kept in a file of the run's own first; either gives its members' lines.
TEST_F(TCliArchiveTest, ArchivesOnStandardInput) {
    if (!HaveTool("zip") || !HaveTool("7z")) {
        GTEST_SKIP() << "zip or 7z is not installed";
    }
    WriteFile("a.txt", "pear\r\napple\n");
    WriteFile("b.txt", "fig\npear\n");
    ASSERT_TRUE(RunIn(PathOf(""), "zip -q lists.zip a.txt b.txt && 7z a -bd lists.7z a.txt b.txt"));
    for (const std::string archive : {"lists.zip", "lists.7z"}) {
        SCOPED_TRACE(archive);
        const TChildResult result = Run({"-o", PathOf("out.txt"), "-"}, ReadFile(archive));
        EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
        EXPECT_EQ(ReadFile("out.txt"), Merged);
    }
}

// A stream whose checksum does not match gave all of its lines before the check: on standard
// input, which cannot be read twice, or named as a file, before another list or after it, none
// of its lines are in the output; it is named, and the run ends with 3.
TEST_F(TCliArchiveTest, DamagedStreamLeavesNoLineOfIt) {
    if (!HaveTool("gzip")) {
        GTEST_SKIP() << "gzip is not installed";
    }
    std::string list;
    for (int line = 0; line < 100000; ++line) {
        list += "word" + std::to_string(line) + "\n";
    }
    WriteFile("list.txt", list);
    ASSERT_TRUE(RunIn(PathOf(""), "gzip -c list.txt > damaged.gz"));
    std::string damaged = ReadFile("damaged.gz");
    damaged[damaged.size() - 8] = static_cast<char>(damaged[damaged.size() - 8] ^ 0x55);
    WriteFile("damaged.gz", damaged);
    WriteFile("other.txt", "kiwi\n");
    struct TCase {
        std::vector<std::string> Inputs;
        std::string Named;
        bool OnStandardInput;
    };
    const TCase cases[] = {
        {{"-", PathOf("other.txt")}, "-", true},
        {{PathOf("other.txt"), "-"}, "-", true},
        {{PathOf("damaged.gz"), PathOf("other.txt")}, PathOf("damaged.gz"), false},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Inputs.front());
        std::vector<std::string> args = {"-o", PathOf("out.txt")};
        args.insert(args.end(), row.Inputs.begin(), row.Inputs.end());
        const TChildResult result = Run(args, row.OnStandardInput ? damaged : "");
        EXPECT_EQ(result.ExitStatus, 3);
        EXPECT_NE(result.Errors.find("wexlin-cli: skipped " + row.Named +
                                     ": damaged gzip stream: incorrect data check\n"),
                  std::string::npos)
            << result.Errors;
        EXPECT_EQ(ReadFile("out.txt"), "kiwi\r\n");
    }
}
#endif

} // namespace
