// A stop request ends every wait of a file: for a FIFO's other side, for input that does not
// come, for a reader that does not read, and for input that never ends. The request is set from
// another thread while the wait goes on, as an abort would be.

#include "textlines/unLateStop.h"
#include "textlines/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

class TStopTest : public TFileTest {
protected:
#if !defined(_WIN32)
    std::string MakeFifo() {
        const std::string path = Folder.Path("fifo");
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
#endif

    static void ReadAllLines(TTextLineFile& file) {
        file.ReadLines([](std::string_view) {});
    }
};

// FIFOs and endless devices exist on POSIX systems only; on Windows, unTextLineWindowsTest waits
// on named pipes instead.
#if !defined(_WIN32)
TEST_F(TStopTest, FifoWithoutWriter) {
    const std::string fifo = MakeFifo();
    EXPECT_EQ(StoppedCode([&](TTextLineFile& file) {
                  file.OpenRead(fifo);
                  ReadAllLines(file);
              }),
              ioc::OperationAborted);
}

TEST_F(TStopTest, FifoWithoutReader) {
    const std::string fifo = MakeFifo();
    EXPECT_EQ(StoppedCode([&](TTextLineFile& file) { file.OpenRewrite(fifo); }),
              ioc::OperationAborted);
    EXPECT_EQ(StoppedCode([&](TTextLineFile& file) { file.OpenAppend(fifo); }),
              ioc::OperationAborted);
}
#endif

// Standard input is a pipe whose writer stays open and silent.
TEST_F(TStopTest, InputThatDoesNotCome) {
    const TTestPipe pipe;
    const TStandardRedirect redirect(TStandard::Input, pipe.ReadEnd());
    EXPECT_EQ(StoppedCode([](TTextLineFile& file) {
                  file.OpenRead("");
                  ReadAllLines(file);
              }),
              ioc::OperationAborted);
    EXPECT_EQ(StoppedCode([](TTextLineFile& file) {
                  file.OpenRead("");
                  std::string line;
                  file.ReadLineBytes(line);
              }),
              ioc::OperationAborted);
}

#if !defined(_WIN32)
TEST_F(TStopTest, InputThatNeverEnds) {
    EXPECT_EQ(StoppedCode([](TTextLineFile& file) {
                  file.OpenRead("/dev/zero");
                  ReadAllLines(file);
              }),
              ioc::OperationAborted);
}

// A pipe that nobody reads fills up; its writer waits until the request comes.
TEST_F(TStopTest, ReaderThatDoesNotRead) {
    const std::string fifo = MakeFifo();
    const TFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.Get(), 0);
    EXPECT_EQ(StoppedCode([&](TTextLineFile& file) {
                  file.OpenRewrite(fifo);
                  file.EnableWriteBehind();
                  for (;;) {
                      file.WriteLine(u"nobody reads this line");
                  }
              }),
              ioc::OperationAborted);
}
#endif

// Once the request is set, even an ordinary file gives no more input.
TEST_F(TStopTest, SetRequestStopsReadingAnyFile) {
    const std::string path = Folder.Path("lines.txt");
    WriteBytes(path, "a\nb\n");
    TStopRequest stop{true};
    TTextLineFile file;
    file.SetStopRequest(&stop);
    file.OpenRead(path);
    EXPECT_EQ(CodeOf([&] { ReadAllLines(file); }), ioc::OperationAborted);
    file.Close();
}

#if !defined(_WIN32)
// Without a request, a FIFO still waits for its writer, and its lines are read as from a file.
TEST_F(TStopTest, FifoIsReadWholeOnceItsWriterComes) {
    const std::string fifo = MakeFifo();
    for (const bool withRequest : {false, true}) {
        SCOPED_TRACE(withRequest ? "with a request" : "without");
        TStopRequest stop{false};
        std::thread writer([&] {
            std::this_thread::sleep_for(100ms);
            WriteBytes(fifo, "b\r\na\n");
        });
        std::vector<std::string> lines;
        TTextLineFile file;
        if (withRequest) {
            file.SetStopRequest(&stop);
        }
        file.OpenRead(fifo);
        file.ReadLines([&](std::string_view line) { lines.emplace_back(line); });
        file.Close();
        writer.join();
        EXPECT_EQ(lines, (std::vector<std::string>{"b", "a"}));
    }
}
#endif

} // namespace
