// The process's limit on open files: raised as far as the system lets it, and the files the
// process holds open counted, on the real limit of a child process.

#include "system/unOpenFiles.h"

#include "system/unSystemFile.h"
#include "system/unTestFiles.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

TEST_F(TFileTest, OpenFileCountCountsTheFilesHeldOpen) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "a\r\n");
    const std::size_t before = OpenFileCount();
#if defined(_WIN32)
    EXPECT_EQ(before, 0u) << "file handles are not counted against a limit";
    EXPECT_EQ(RaiseOpenFileLimit(), std::numeric_limits<std::size_t>::max());
#else
    std::vector<TSystemFile> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(TSystemFile::OpenRead(path));
    }
    EXPECT_EQ(OpenFileCount(), before + 5);
    files.clear();
    EXPECT_EQ(OpenFileCount(), before);
#endif
}

#if !defined(_WIN32)
// Runs the check in a child process, whose limits it may change for good; true when the child
// found what it expected.
template <class TCheck> bool InChild(TCheck check) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::size_t AsCount(rlim_t limit) {
    return limit == RLIM_INFINITY ? std::numeric_limits<std::size_t>::max()
                                  : static_cast<std::size_t>(limit);
}

// A soft limit below the hard one (ulimit -Sn) is raised to the hard one.
TEST(TOpenFileLimit, SoftLimitIsRaisedToTheHardOne) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 32) {
        GTEST_SKIP() << "the hard limit on open files is " << limit.rlim_max;
    }
    EXPECT_TRUE(InChild([] {
        rlimit low{};
        ::getrlimit(RLIMIT_NOFILE, &low);
        const rlim_t hard = low.rlim_max;
        low.rlim_cur = 32;
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) {
            return false;
        }
        const std::size_t raised = RaiseOpenFileLimit();
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        return raised == AsCount(hard) && now.rlim_cur == hard;
    }));
}

// A hard limit (ulimit -Hn) stays what it is, and is the limit.
TEST(TOpenFileLimit, HardLimitStands) {
    EXPECT_TRUE(InChild([] {
        const rlimit low{24, 24};
        return ::setrlimit(RLIMIT_NOFILE, &low) == 0 && RaiseOpenFileLimit() == 24;
    }));
}
#endif

} // namespace
