// Writing an ordinary file is all or nothing: an overwrite replaces the old file only at Close,
// an append is cut back when it fails or is given up, and nothing of Wexlin's own is left in
// the folder. Both ways of making the new file are tested: unnamed (where the system can) and
// under a hidden name.

#include "textlines/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

#if !defined(_WIN32)
std::filesystem::perms PermissionsOf(const std::string& path) {
    return std::filesystem::status(path).permissions();
}
#endif

// The whole suite runs once with unnamed new files and once with hidden names.
class TReplaceTest : public TFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FSaved = TSystemFile::PreferUnnamedFiles.exchange(GetParam());
        Out = Folder.Path("list.txt");
    }
    void TearDown() override { TSystemFile::PreferUnnamedFiles = FSaved; }

    std::string Out;

private:
    bool FSaved = true;
};

TEST_P(TReplaceTest, OldContentStaysUntilClose) {
    WriteBytes(Out, "old\r\n");
    TTextLineFile file;
    file.OpenRewrite(Out);
    file.WriteLine(u"new");
    EXPECT_EQ(ReadBytes(Out), "old\r\n") << "nothing of the new content before Close";
    file.Close();
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

TEST_P(TReplaceTest, NewFileAppearsOnlyAtClose) {
    TTextLineFile file;
    file.OpenRewrite(Out);
    file.WriteLine(u"new");
    EXPECT_FALSE(std::filesystem::exists(Out));
    file.Close();
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

// Discard, and a file destroyed while open, give the new content up: an existing file keeps its
// content, a new name stays free, and nothing is left beside them.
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
                TTextLineFile file;
                file.OpenRewrite(Out);
                file.EnableWriteBehind();
                for (int i = 0; i < 5000; ++i) {
                    file.WriteLine(u"a line of the new content");
                }
                if (!destroyed) {
                    file.Discard();
                    EXPECT_EQ(CodeOf([&] { file.Close(); }), ioc::FileNotOpen);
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

#if !defined(_WIN32)
TEST_P(TReplaceTest, NewFileKeepsPermissionBits) {
    using std::filesystem::perms;
    for (const perms mode : {perms::owner_read | perms::owner_write | perms::group_read,
                             perms::owner_read | perms::owner_write | perms::others_read}) {
        WriteBytes(Out, "old\r\n");
        std::filesystem::permissions(Out, mode);
        TTextLineFile file;
        file.OpenRewrite(Out);
        file.WriteLine(u"new");
        file.Close();
        EXPECT_EQ(PermissionsOf(Out), mode);
        EXPECT_EQ(ReadBytes(Out), "new\r\n");
    }
}

TEST_P(TReplaceTest, NewFileKeepsOwnerWhereItMayBeGiven) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another owner";
    }
    WriteBytes(Out, "old\r\n");
    ASSERT_EQ(::chown(Out.c_str(), 4321, 4322), 0);
    TTextLineFile file;
    file.OpenRewrite(Out);
    file.WriteLine(u"new");
    file.Close();
    struct stat info {};
    ASSERT_EQ(::stat(Out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
}

// A symbolic link stays a link; the file it points to (here by a relative path, from another
// folder) gets the new content.
TEST_P(TReplaceTest, LinkStaysAndItsTargetIsReplaced) {
    std::filesystem::create_directory(Folder.Path("lists"));
    const std::string target = Folder.Path("lists/real.txt");
    WriteBytes(target, "old\r\n");
    std::filesystem::create_symlink("lists/real.txt", Out);
    TTextLineFile file;
    file.OpenRewrite(Out);
    file.WriteLine(u"new");
    file.Close();
    EXPECT_TRUE(std::filesystem::is_symlink(Out));
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(FolderEntries(Folder.Path("lists")), std::vector<std::string>{"real.txt"});
}
#endif

// A second name of the old file goes on naming the old content: the new content is a new file.
TEST_P(TReplaceTest, HardLinkKeepsOldContent) {
    WriteBytes(Out, "old\r\n");
    std::filesystem::create_hard_link(Out, Folder.Path("other-name.txt"));
    TTextLineFile file;
    file.OpenRewrite(Out);
    file.WriteLine(u"new");
    file.Close();
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
    EXPECT_EQ(ReadBytes(Folder.Path("other-name.txt")), "old\r\n");
}

// Another program put a file of its own at the path while the lines were written: that file is
// not replaced, and Close fails with 32.
TEST_P(TReplaceTest, FilePutThereMeanwhileIsNotReplaced) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an existing file" : "under a new name");
        std::filesystem::remove(Out);
        if (existed) {
            WriteBytes(Out, "old\r\n");
        }
        TTextLineFile file;
        file.OpenRewrite(Out);
        file.WriteLine(u"new");
        WriteBytes(Folder.Path("theirs.txt"), "theirs\r\n");
        std::error_code refused;
        std::filesystem::rename(Folder.Path("theirs.txt"), Out, refused);
        if (existed && !HeldFilesCanBeReplaced) {
            // The system keeps every other program from replacing the old file while it is held.
            EXPECT_TRUE(refused);
            EXPECT_EQ(CodeOf([&] { file.Close(); }), 0);
            EXPECT_EQ(ReadBytes(Out), "new\r\n");
            std::filesystem::remove(Folder.Path("theirs.txt"));
            continue;
        }
        ASSERT_FALSE(refused) << refused.message();
        EXPECT_EQ(CodeOf([&] { file.Close(); }), ioc::SharingViolation);
        EXPECT_EQ(ReadBytes(Out), "theirs\r\n");
        EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
    }
}

// While one overwrite runs, the old file is held under the writer's lock: nobody else writes
// it, and no other Wexlin reads it half-way through.
TEST_P(TReplaceTest, OldFileIsLockedWhileWritten) {
    WriteBytes(Out, "old\r\n");
    TTextLineFile writer;
    writer.OpenRewrite(Out);
    TTextLineFile other;
    EXPECT_EQ(CodeOf([&] { other.OpenRewrite(Out); }), ioc::SharingViolation);
    EXPECT_EQ(CodeOf([&] { other.OpenAppend(Out); }), ioc::SharingViolation);
    EXPECT_EQ(CodeOf([&] { other.OpenRead(Out); }), ioc::SharingViolation);
    writer.Close();
    EXPECT_EQ(CodeOf([&] { other.OpenRead(Out); }), 0) << "the lock goes with Close";
    other.Close();
}

// The run's own files are gone as soon as they are closed, and never show in their folder.
TEST_P(TReplaceTest, TemporaryFileHoldsDataAndLeavesNothing) {
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 31 % 251);
    }
    {
        TSystemFile file = TSystemFile::CreateTemporary(Folder.Root());
        // Windows lists a file until its last handle closes: there it is hidden instead.
        EXPECT_TRUE(FolderEntries(Folder.Root()).empty() || !FilesVanishAtOnce);
        file.Write(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        file.Seek(0);
        std::string back(data.size(), '\0');
        std::size_t got = 0;
        while (got < back.size()) {
            const std::size_t part =
                file.Read(reinterpret_cast<std::uint8_t*>(back.data()) + got, back.size() - got);
            ASSERT_GT(part, 0u);
            got += part;
        }
        EXPECT_TRUE(back == data);
        file.Close();
    }
    EXPECT_TRUE(FolderEntries(Folder.Root()).empty());
    EXPECT_EQ(CodeOf([&] { TSystemFile::CreateTemporary(Folder.Path("missing")); }),
              ioc::PathNotFound);
}

INSTANTIATE_TEST_SUITE_P(NewFiles, TReplaceTest, ::testing::Bool(), [](const auto& testInfo) {
    return std::string(testInfo.param ? "Unnamed" : "HiddenName");
});

struct TAppendUndoCase {
    std::string Name;
    std::string Before;
};

void PrintTo(const TAppendUndoCase& c, std::ostream* out) {
    *out << c.Name;
}

class TAppendUndoTest : public TFileTest, public ::testing::WithParamInterface<TAppendUndoCase> {
protected:
    std::string Out = Folder.Path("list.txt");
};

// An append that is given up, or that meets a full disk, leaves the file byte for byte as it
// was, the end-of-text marker that the tail step cut off included: a retry never finds part of
// its lines there already.
TEST_P(TAppendUndoTest, GivenUpAppendRestoresTheFile) {
    const std::string& before = GetParam().Before;
    WriteBytes(Out, before);
    {
        TTextLineFile file;
        file.OpenAppend(Out);
        file.WriteLine(u"new");
        file.Discard();
    }
    EXPECT_EQ(ReadBytes(Out), before);
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

#if !defined(_WIN32)
TEST_P(TAppendUndoTest, FailedAppendRestoresTheFile) {
    const std::string& before = GetParam().Before;
    WriteBytes(Out, before);
    std::int32_t code = 0;
    {
        const TFileSizeLimit limit(before.size() + 1000);
        TTextLineFile file;
        file.OpenAppend(Out);
        file.EnableWriteBehind();
        code = CodeOf([&] {
            for (int i = 0; i < 10000; ++i) {
                file.WriteLine(u"a line that does not fit any more");
            }
            file.Close();
        });
    }
    EXPECT_EQ(code, ioc::DiskFull);
    EXPECT_EQ(ReadBytes(Out), before);
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}
#endif

const std::string Marker = "\x1A";

INSTANTIATE_TEST_SUITE_P(
    Files, TAppendUndoTest,
    ::testing::Values(TAppendUndoCase{"Empty", ""}, TAppendUndoCase{"Lines", "a\r\nb\r\n"},
                      TAppendUndoCase{"MarkerAtEnd", "a\r\n" + Marker},
                      TAppendUndoCase{"MarkerAndMoreInTail", "a\r\n" + Marker + "junk" + Marker},
                      TAppendUndoCase{"LongFileMarkerInTail",
                                      std::string(300, 'x') + Marker + std::string(100, 'y')}),
    [](const auto& testInfo) { return testInfo.param.Name; });

#if !defined(_WIN32)
// A FIFO cannot be looked back into: the lines simply follow, to whoever reads it.
TEST_F(TFileTest, AppendToFifoWritesTheLines) {
    const std::string fifo = Folder.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadBytes(fifo); });
    {
        TTextLineFile file;
        file.OpenAppend(fifo);
        file.WriteLine(u"a");
        file.WriteLine(u"b");
        file.Close();
    }
    reader.join();
    EXPECT_EQ(received, "a\r\nb\r\n");
}
#endif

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

#if !defined(_WIN32)
TEST_F(TFileTest, CheckWritableOfStandardOutputLooksAtTheStream) {
    EXPECT_EQ(CodeOf([] { CheckWritable(""); }), 0);
    const TFd folder(::open(Folder.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TStreamRedirect redirect(STDOUT_FILENO, folder.Get());
    EXPECT_EQ(CodeOf([] { CheckWritable(""); }), ioc::UnknownObjectKind);
}
#endif

TEST_F(TFileTest, IdentityFollowsEverySpellingAndSeesChanges) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "a\r\n");
    WriteBytes(Folder.Path("other.txt"), "a\r\n");
    std::vector<std::string> spellings = {
        Folder.Root() + "/./list.txt",
        Folder.Root() + "/../" + std::filesystem::path(Folder.Root()).filename().string() +
            "/list.txt"};
#if !defined(_WIN32)
    std::filesystem::create_symlink(path, Folder.Path("link.txt"));
    spellings.push_back(Folder.Path("link.txt"));
#endif
    const auto identity = IdentityOf(path);
    ASSERT_TRUE(identity.has_value());
    for (const std::string& spelling : spellings) {
        const auto other = IdentityOf(spelling);
        ASSERT_TRUE(other.has_value()) << spelling;
        EXPECT_TRUE(other->Unchanged(*identity)) << spelling;
    }
    EXPECT_FALSE(IdentityOf(Folder.Path("other.txt"))->SameFile(*identity));
    EXPECT_FALSE(IdentityOf(Folder.Path("missing.txt")).has_value());
    EXPECT_FALSE(IdentityOf("").has_value());
    WriteBytes(path, "a\r\nb\r\n");
    const auto changed = IdentityOf(path);
    EXPECT_TRUE(changed->SameFile(*identity));
    EXPECT_FALSE(changed->Unchanged(*identity));
}

} // namespace
