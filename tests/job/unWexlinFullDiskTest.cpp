// A disk that really fills: the list and the runs live on a small tmpfs mounted for the test, so
// the failure is the file system's own "no space left" and not a stand-in for it. An in-place
// merge that no longer fits leaves the list as it was, in either mode, with nothing beside it;
// runs that fill their folder end the run with their own message. Needs the right to mount (root
// with CAP_SYS_ADMIN); skipped with a message elsewhere.

#include "job/unJobRunner.h"
#include "system/unTestFiles.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

using TEvents = std::vector<std::string>;

const std::string TemporaryFailed = "error:Unable to write temporary file.";

// A tmpfs of the given size mounted on a fresh folder for the lifetime of the object.
class TSmallDisk {
public:
    explicit TSmallDisk(std::size_t bytes) : FPath(FHolder.Path("disk")) {
        std::filesystem::create_directory(FPath);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("wexlin-test", FPath.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            FMounted = true;
        } else {
            FWhyNot = std::strerror(errno);
        }
    }
    ~TSmallDisk() {
        if (FMounted) {
            ::umount2(FPath.c_str(), MNT_DETACH);
        }
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const noexcept { return FMounted; }
    const std::string& WhyNot() const noexcept { return FWhyNot; }
    std::string Path(const std::string& name) const { return FPath + "/" + name; }
    const std::string& Root() const noexcept { return FPath; }

private:
    TTempFolder FHolder;
    std::string FPath;
    bool FMounted = false;
    std::string FWhyNot;
};

// Distinct lines of about 20 bytes each, LF-ended.
std::string NumberedLines(int count, const std::string& tag) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += tag + " line " + std::to_string(i * 7919 % count) + "\n";
    }
    return lines;
}

class TWexlinFullDisk : public TFileTest {
protected:
    void SetUp() override {
        if (!Disk.Mounted()) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << Disk.WhyNot()
                         << "); the full-disk cases need root with the right to mount";
        }
    }

    TJobRun Run(const TJobSetup& setup) {
        TJobRun run = RunJob(setup);
        EXPECT_TRUE(run.Ended);
        return run;
    }

    // 256 KiB: a list of about 150 KB fits once, not twice.
    TSmallDisk Disk{256 << 10};
};

// The merged list no longer fits beside the old one, so the write fails with the disk full; the
// list on that disk is what it was, and no new or temporary file is left there. The same run on
// a list that fits shows that the disk itself works.
TEST_F(TWexlinFullDisk, InPlaceMergeThatDoesNotFitLeavesTheList) {
    const std::string list = Disk.Path("list.txt");
    const std::string added = Folder.Path("new.txt");
    WriteBytes(added, NumberedLines(2000, "new"));
    struct TCase {
        const char* Name;
        int ListLines;
        TOutputMode Mode;
        bool Fits;
    };
    for (const TCase& test : {TCase{"overwrite, fits", 500, omOverwrite, true},
                              TCase{"overwrite, disk full", 12000, omOverwrite, false},
                              TCase{"append, fits", 500, omAppend, true},
                              TCase{"append, disk full", 12000, omAppend, false}}) {
        SCOPED_TRACE(test.Name);
        const std::string before = NumberedLines(test.ListLines, "old");
        WriteBytes(list, before);
        const TJobRun run = Run({{list, added}, list, test.Mode});
        if (test.Fits) {
            EXPECT_EQ(run.Events.back(), Finished(0));
            EXPECT_GT(ReadBytes(list).size(), before.size());
        } else {
            EXPECT_EQ(run.Events.back(), OutputFailed);
            EXPECT_TRUE(ReadBytes(list) == before) << "the list was changed";
        }
        EXPECT_EQ(FolderEntries(Disk.Root()), (std::vector<std::string>{"list.txt"}));
    }
}

// Runs that fill their folder end the run with the temporary folder's message, leave the output
// untouched and the folder empty; with room for them the same run finishes.
TEST_F(TWexlinFullDisk, RunsThatFillTheirFolder) {
    const std::string in = Folder.Path("in.txt");
    const std::string out = Folder.Path("out.txt");
    WriteBytes(in, NumberedLines(100000, "spilled"));
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "with room");
        WriteBytes(out, "old\r\n");
        TJobSetup setup{{in}, out};
        setup.MemoryBudget = 64 << 10;
        setup.TemporaryFolder = full ? Disk.Root() : Folder.Root();
        const TJobRun run = Run(setup);
        if (full) {
            EXPECT_EQ(run.Events.back(), TemporaryFailed);
            EXPECT_EQ(ReadBytes(out), "old\r\n");
        } else {
            EXPECT_EQ(run.Events.back(), Finished(0));
            EXPECT_EQ(ReadBytes(out).size(), NumberedLines(100000, "spilled").size() + 100000);
        }
        EXPECT_TRUE(FolderEntries(Disk.Root()).empty()) << "a run was left behind";
    }
}

} // namespace
