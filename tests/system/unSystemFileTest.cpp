// The system's files on every system: the codes of failed opens, the sharing rule, replacing a
// file all at once, the run's own temporary files, identity, the writability check and stops.
// The replacement is tested both ways it makes its new file: unnamed (where the system can) and
// under a hidden name.

#include "system/unSystemFile.h"

#include "system/unSystemFileTesting.h"
#include "system/unTestFiles.h"

#include <gtest/gtest.h>

namespace {

class TSystemFileTest : public TFileTest {
protected:
    void SetUp() override {
        Existing = Folder.Path("existing.txt");
        WriteBytes(Existing, "content\r\n");
    }

    std::string Existing;
};

enum class TOpen { Read, Write, Create, Replace };

void PrintTo(TOpen open, std::ostream* out) {
    constexpr const char* Names[] = {"Read", "Write", "Create", "Replace"};
    *out << Names[static_cast<int>(open)];
}

// The code the open fails with, or 0 when it opens.
std::int32_t OpenCode(TOpen open, const std::string& path) {
    return CodeOf([&] {
        switch (open) {
        case TOpen::Read:
            TSystemFile::OpenRead(path).Close();
            break;
        case TOpen::Write:
            TSystemFile::OpenWrite(path, false).Close();
            break;
        case TOpen::Create:
            TSystemFile::OpenWrite(path, true).Close();
            break;
        case TOpen::Replace: {
            TReplacement replacement;
            replacement.Open(path, nullptr).Close();
            break;
        }
        }
    });
}

constexpr TOpen AllOpens[] = {TOpen::Read, TOpen::Write, TOpen::Create, TOpen::Replace};

TEST_F(TSystemFileTest, MissingNameIs2OrItsFolder3) {
    for (const TOpen open : AllOpens) {
        SCOPED_TRACE(::testing::PrintToString(open));
        const bool creates = open == TOpen::Create || open == TOpen::Replace;
        EXPECT_EQ(OpenCode(open, Folder.Path("missing.txt")), creates ? 0 : ioc::FileNotFound);
        EXPECT_EQ(OpenCode(open, Folder.Path("no-folder/file.txt")), ioc::PathNotFound);
        EXPECT_EQ(OpenCode(open, Existing + "/file.txt"), ioc::PathNotFound) << "a file on the way";
        std::filesystem::remove(Folder.Path("missing.txt"));
    }
    EXPECT_FALSE(std::filesystem::exists(Folder.Path("no-folder")));
}

TEST_F(TSystemFileTest, FolderIs5AndOverlongPath206) {
    for (const TOpen open : AllOpens) {
        SCOPED_TRACE(::testing::PrintToString(open));
        EXPECT_EQ(OpenCode(open, Folder.Root()), ioc::AccessDenied);
        EXPECT_EQ(OpenCode(open, Folder.Path(std::string(LongestPath, 'n'))), ioc::NameTooLong);
    }
}

// Others may read, nobody else may write: a second writer, or a reader meeting a writer, fails
// with 32, and a file being read is never emptied.
TEST_F(TSystemFileTest, SharingRule) {
    {
        TSystemFile writer = TSystemFile::OpenWrite(Existing, false);
        for (const TOpen open : AllOpens) {
            EXPECT_EQ(OpenCode(open, Existing), ioc::SharingViolation)
                << ::testing::PrintToString(open);
        }
    }
    {
        TSystemFile reader = TSystemFile::OpenRead(Existing);
        EXPECT_EQ(OpenCode(TOpen::Read, Existing), 0) << "readers share";
        EXPECT_EQ(OpenCode(TOpen::Write, Existing), ioc::SharingViolation);
        EXPECT_EQ(OpenCode(TOpen::Replace, Existing), ioc::SharingViolation);
        EXPECT_EQ(ReadRest(reader), "content\r\n");
    }
    EXPECT_EQ(OpenCode(TOpen::Write, Existing), 0) << "the lock goes with the file";
    EXPECT_EQ(ReadBytes(Existing), "content\r\n");
}

TEST_F(TSystemFileTest, ExistingFile) {
    EXPECT_TRUE(IsExistingFile(Existing));
    EXPECT_FALSE(IsExistingFile(Folder.Root())) << "a folder";
    EXPECT_FALSE(IsExistingFile(Folder.Root() + "/")) << "a folder";
    EXPECT_FALSE(IsExistingFile(""));
    EXPECT_FALSE(IsExistingFile(Folder.Path("missing.txt")));
    EXPECT_FALSE(IsExistingFile(Folder.Path("no-folder/file.txt")));
    EXPECT_FALSE(IsExistingFile(Existing + "/file.txt"));
    EXPECT_FALSE(IsExistingFile(std::string(LongestPath + 10, 'n')));
    EXPECT_TRUE(IsExistingFile(NullDevice)) << "a device is no folder";
}

// Once the request is set, even an ordinary file gives no more input.
TEST_F(TSystemFileTest, SetRequestStopsReadingAnyFile) {
    const TStopRequest stop{true};
    TSystemFile file = TSystemFile::OpenRead(Existing, &stop);
    EXPECT_EQ(CodeOf([&] { static_cast<void>(ReadRest(file)); }), ioc::OperationAborted);
}

// Standard input is a pipe whose writer stays open and silent: the read waits until the request
// comes.
TEST_F(TSystemFileTest, InputThatDoesNotComeWaitsForTheRequest) {
    const TTestPipe pipe;
    const TStandardRedirect redirect(TStandard::Input, pipe.ReadEnd());
    EXPECT_EQ(StoppedCode([](const TStopRequest* stop) {
                  TSystemFile input = TSystemFile::StandardInput(stop);
                  static_cast<void>(ReadRest(input));
              }),
              ioc::OperationAborted);
}

// A reader that has gone away is a failed write (109), not the end of the process.
TEST_F(TSystemFileTest, ClosedReaderIsBrokenPipe) {
    TTestPipe pipe;
    pipe.CloseReadEnd();
    const TStandardRedirect redirect(TStandard::Output, pipe.WriteEnd());
    TSystemFile output = TSystemFile::StandardOutput();
    EXPECT_EQ(CodeOf([&] { WriteText(output, "nobody reads this\r\n"); }), ioc::BrokenPipe);
}

TEST_F(TSystemFileTest, KindsOfObject) {
    EXPECT_EQ(TSystemFile::OpenRead(Existing).Kind(), TSystemFile::TKind::DiskFile);
    EXPECT_TRUE(TSystemFile::OpenRead(Existing).IsRegularFile());
    EXPECT_EQ(TSystemFile::OpenWrite(NullDevice, false).Kind(), TSystemFile::TKind::CharDevice);
    EXPECT_FALSE(TSystemFile::OpenWrite(NullDevice, false).IsRegularFile());
    const TTestPipe pipe;
    const TStandardRedirect redirect(TStandard::Input, pipe.ReadEnd());
    EXPECT_EQ(TSystemFile::StandardInput().Kind(), TSystemFile::TKind::Pipe);
}

// The run's own files are gone as soon as they are closed, and never show in their folder.
TEST_F(TFileTest, TemporaryFileHoldsDataAndLeavesNothing) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
        const bool saved = TSystemFile::PreferUnnamedFiles.exchange(unnamed);
        std::string data(300000, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<char>(i * 31 % 251);
        }
        {
            TSystemFile file = TSystemFile::CreateTemporary(Folder.Root());
            // Windows lists a file until its last handle closes: there it is hidden instead.
            EXPECT_TRUE(FolderEntries(Folder.Root()).empty() || !FilesVanishAtOnce);
            WriteText(file, data);
            file.Seek(0);
            EXPECT_TRUE(ReadRest(file) == data);
            file.Close();
        }
        TSystemFile::PreferUnnamedFiles = saved;
        EXPECT_TRUE(FolderEntries(Folder.Root()).empty());
    }
    EXPECT_EQ(CodeOf([&] { TSystemFile::CreateTemporary(Folder.Path("missing")); }),
              ioc::PathNotFound);
}

using TReplaceTest = TNewFileTest;

TEST_P(TReplaceTest, OldContentStaysUntilCommit) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an existing file" : "under a new name");
        std::filesystem::remove(Out);
        if (existed) {
            WriteBytes(Out, "old\r\n");
        }
        TReplacement replacement;
        TSystemFile file = replacement.Open(Out, nullptr);
        EXPECT_TRUE(replacement.Active());
        WriteText(file, "new\r\n");
        file.FlushToDisk();
        EXPECT_EQ(std::filesystem::exists(Out), existed);
        if (existed) {
            EXPECT_EQ(ReadBytes(Out), "old\r\n") << "nothing of the new content before Commit";
        }
        replacement.Commit(file);
        file.Close();
        EXPECT_FALSE(replacement.Active());
        EXPECT_EQ(ReadBytes(Out), "new\r\n");
        EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
    }
}

// An abort that is there by the moment of the exchange keeps the old content, or the free name,
// and leaves nothing beside them: the run can still say it was aborted, and be right.
TEST_P(TReplaceTest, StopRequestSetByTheExchangeKeepsTheOldContent) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an existing file" : "under a new name");
        std::filesystem::remove(Out);
        if (existed) {
            WriteBytes(Out, "old\r\n");
        }
        TStopRequest stop{false};
        TReplacement replacement;
        TSystemFile file = replacement.Open(Out, &stop);
        WriteText(file, "new\r\n");
        file.FlushToDisk();
        stop = true;
        EXPECT_EQ(CodeOf([&] { replacement.Commit(file); }), ioc::OperationAborted);
        file.Close();
        EXPECT_FALSE(replacement.Active());
        EXPECT_EQ(std::filesystem::exists(Out), existed);
        if (existed) {
            EXPECT_EQ(ReadBytes(Out), "old\r\n");
        }
        EXPECT_EQ(FolderEntries(Folder.Root()).size(), existed ? 1u : 0u);
    }
}

// Discard, and a replacement destroyed before its Commit, give the new content up: an existing
// file keeps its content, a new name stays free, and nothing is left beside them.
TEST_P(TReplaceTest, GivenUpContentLeavesNothing) {
    for (const bool existed : {true, false}) {
        for (const bool destroyed : {false, true}) {
            SCOPED_TRACE(std::string(existed ? "existing" : "new") +
                         (destroyed ? ", destroyed" : ", discarded"));
            std::filesystem::remove(Out);
            if (existed) {
                WriteBytes(Out, "old\r\n");
            }
            {
                TReplacement replacement;
                TSystemFile file = replacement.Open(Out, nullptr);
                WriteText(file, std::string(100000, 'n'));
                if (!destroyed) {
                    replacement.Discard();
                    EXPECT_FALSE(replacement.Active());
                }
            }
            EXPECT_EQ(FolderEntries(Folder.Root()),
                      existed ? std::vector<std::string>{"list.txt"} : std::vector<std::string>{});
            if (existed) {
                EXPECT_EQ(ReadBytes(Out), "old\r\n");
            }
        }
    }
}

// A second name of the old file goes on naming the old content: the new content is a new file.
TEST_P(TReplaceTest, HardLinkKeepsOldContent) {
    WriteBytes(Out, "old\r\n");
    std::filesystem::create_hard_link(Out, Folder.Path("other-name.txt"));
    Replace(Out, "new\r\n");
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
    EXPECT_EQ(ReadBytes(Folder.Path("other-name.txt")), "old\r\n");
}

// Another program put a file of its own at the path while the new content was written: that
// file is not replaced, and Commit fails with 1006.
TEST_P(TReplaceTest, FilePutThereMeanwhileIsNotReplaced) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an existing file" : "under a new name");
        std::filesystem::remove(Out);
        if (existed) {
            WriteBytes(Out, "old\r\n");
        }
        TReplacement replacement;
        TSystemFile file = replacement.Open(Out, nullptr);
        WriteText(file, "new\r\n");
        WriteBytes(Folder.Path("theirs.txt"), "theirs\r\n");
        std::error_code refused;
        std::filesystem::rename(Folder.Path("theirs.txt"), Out, refused);
        if (existed && !HeldFilesCanBeReplaced) {
            // The system keeps every other program from replacing the old file while it is held.
            EXPECT_TRUE(refused);
            EXPECT_EQ(CodeOf([&] { replacement.Commit(file); }), 0);
            file.Close();
            EXPECT_EQ(ReadBytes(Out), "new\r\n");
            std::filesystem::remove(Folder.Path("theirs.txt"));
            continue;
        }
        ASSERT_FALSE(refused) << refused.message();
        EXPECT_EQ(CodeOf([&] { replacement.Commit(file); }), ioc::FileReplaced);
        file.Close();
        EXPECT_EQ(ReadBytes(Out), "theirs\r\n");
        EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
    }
}

// While a replacement is open, the old file is held under the writer's lock: nobody else writes
// it, and no other Wexlin reads it half-way through.
TEST_P(TReplaceTest, OldFileIsLockedUntilTheEnd) {
    WriteBytes(Out, "old\r\n");
    {
        TReplacement replacement;
        TSystemFile file = replacement.Open(Out, nullptr);
        for (const TOpen open : AllOpens) {
            EXPECT_EQ(OpenCode(open, Out), ioc::SharingViolation) << ::testing::PrintToString(open);
        }
        replacement.Discard();
        EXPECT_EQ(OpenCode(TOpen::Read, Out), 0) << "the lock goes with Discard";
    }
    EXPECT_EQ(ReadBytes(Out), "old\r\n");
}

// What the path named as a run began decides where the new content may go: another file put
// there since (or a file where there was none) fails the open with 1006 before anything is
// written, and stays as it is; the same file, changed or not, is replaced. An append checks the
// file it opened the same way.
TEST_P(TReplaceTest, PathNamingAnotherFileSinceTheStartIsNotWritten) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "a file at the start" : "a free name at the start");
        std::filesystem::remove(Out);
        if (existed) {
            WriteBytes(Out, "old\r\n");
        }
        const TPathIdentity atStart = PathIdentityOf(Out);
        EXPECT_EQ(atStart.Name.has_value(), existed);
        WriteBytes(Folder.Path("theirs.txt"), "theirs\r\n");
        std::filesystem::rename(Folder.Path("theirs.txt"), Out);
        TReplacement replacement;
        EXPECT_EQ(CodeOf([&] { replacement.Open(Out, nullptr, std::nullopt, atStart); }),
                  ioc::FileReplaced);
        EXPECT_EQ(CodeOf([&] {
                      TSystemFile file = TSystemFile::OpenWrite(Out, false);
                      CheckOpenedAsNamed(file, Out, atStart, false);
                  }),
                  ioc::FileReplaced);
        EXPECT_EQ(ReadBytes(Out), "theirs\r\n");
        EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
    }
    WriteBytes(Out, "old\r\n");
    const TPathIdentity atStart = PathIdentityOf(Out);
    WriteBytes(Out, "changed\r\n"); // the same file, written since
    TReplacement replacement;
    TSystemFile file = replacement.Open(Out, nullptr, std::nullopt, atStart);
    WriteText(file, "new\r\n");
    replacement.Commit(file);
    file.Close();
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
}

INSTANTIATE_TEST_SUITE_P(NewFiles, TReplaceTest, ::testing::Bool(), NewFileWay);

// A device is written in place: there is nothing to replace, and the replacement stays inactive.
TEST_F(TFileTest, DeviceIsWrittenInPlace) {
    TReplacement replacement;
    TSystemFile file = replacement.Open(NullDevice, nullptr);
    EXPECT_FALSE(replacement.Active());
    WriteText(file, "line\r\n");
    replacement.Commit(file);
    file.Close();
}

struct TWritableCase {
    std::string Name;
    std::string Path; // "@/" stands for the test's folder
    std::int32_t Code;
};

void PrintTo(const TWritableCase& c, std::ostream* out) {
    *out << c.Name;
}

class TCheckWritableTest : public TFileTest, public ::testing::WithParamInterface<TWritableCase> {};

TEST_P(TCheckWritableTest, TellsWhatAnOpenForWritingWouldSay) {
    WriteBytes(Folder.Path("file.txt"), "x\r\n");
    std::string path = GetParam().Path;
    if (path.starts_with("@/")) {
        path.replace(0, 1, Folder.Root());
    }
    EXPECT_EQ(CodeOf([&] { CheckWritable(path); }), GetParam().Code);
    EXPECT_EQ(ReadBytes(Folder.Path("file.txt")), "x\r\n") << "nothing is changed";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TCheckWritableTest,
    ::testing::Values(TWritableCase{"ExistingFile", "@/file.txt", 0},
                      TWritableCase{"NewName", "@/new.txt", 0},
                      TWritableCase{"Device", NullDevice, 0},
                      TWritableCase{"MissingFolder", "@/missing/new.txt", ioc::PathNotFound},
                      TWritableCase{"FileOnThePath", "@/file.txt/new.txt", ioc::PathNotFound},
                      TWritableCase{"Folder", "@/", ioc::AccessDenied},
                      TWritableCase{"TooLong", "@/" + std::string(LongestPath, 'n'),
                                    ioc::NameTooLong}),
    [](const auto& testInfo) { return testInfo.param.Name; });

TEST_F(TFileTest, IdentityFollowsEverySpellingAndSeesChanges) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "a\r\n");
    WriteBytes(Folder.Path("other.txt"), "a\r\n");
    const std::vector<std::string> spellings = {
        Folder.Root() + "/./list.txt",
        Folder.Root() + "/../" + std::filesystem::path(Folder.Root()).filename().string() +
            "/list.txt"};
    const auto identity = IdentityOf(path);
    ASSERT_TRUE(identity.has_value());
    for (const std::string& spelling : spellings) {
        const auto other = IdentityOf(spelling);
        ASSERT_TRUE(other.has_value()) << spelling;
        EXPECT_TRUE(other->Unchanged(*identity)) << spelling;
    }
    EXPECT_TRUE(TSystemFile::OpenRead(path).Identity().Unchanged(*identity)) << "the open file";
    EXPECT_FALSE(IdentityOf(Folder.Path("other.txt"))->SameFile(*identity));
    EXPECT_FALSE(IdentityOf(Folder.Path("missing.txt")).has_value());
    EXPECT_FALSE(IdentityOf("").has_value());
    WriteBytes(path, "a\r\nb\r\n");
    const auto changed = IdentityOf(path);
    EXPECT_TRUE(changed->SameFile(*identity));
    EXPECT_FALSE(changed->Unchanged(*identity));
}

} // namespace
