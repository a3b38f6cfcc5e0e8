// A stop request given to a text line file reaches every way it reads and writes: the direct
// reads, the read-ahead thread and the write-behind thread. The request is set from another
// thread while the wait goes on, as an abort would be. How the system's files wait and stop is
// tested with them (unSystemFileTest.cpp).

#include "system/unSystemFileTesting.h"
#include "system/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs the operation on a file that has a stop request, which is set while it waits; the code
// it failed with.
std::int32_t StoppedFileCode(const std::function<void(TTextLineFile&)>& operation) {
    return StoppedCode([&](const TStopRequest* stop) {
        TTextLineFile file;
        file.SetStopRequest(stop);
        operation(file);
    });
}

void ReadAllLines(TTextLineFile& file) {
    file.ReadLines([](std::string_view) {});
}

// Standard input is a pipe whose writer stays open and silent.
TEST_F(TFileTest, InputThatDoesNotComeStopsEveryReader) {
    const TTestPipe pipe;
    const TStandardRedirect redirect(TStandard::Input, pipe.ReadEnd());
    EXPECT_EQ(StoppedFileCode([](TTextLineFile& file) {
                  file.OpenRead("");
                  ReadAllLines(file);
              }),
              ioc::OperationAborted);
    EXPECT_EQ(StoppedFileCode([](TTextLineFile& file) {
                  file.OpenRead("");
                  std::string line;
                  file.ReadLineBytes(line);
              }),
              ioc::OperationAborted);
}

// Once the request is set, an ordinary file read ahead on a thread of its own gives no more
// input either.
TEST_F(TFileTest, SetRequestStopsReadingAnyFile) {
    const std::string path = Folder.Path("lines.txt");
    WriteBytes(path, "a\nb\n");
    TStopRequest stop{true};
    TTextLineFile file;
    file.SetStopRequest(&stop);
    file.OpenRead(path);
    EXPECT_EQ(CodeOf([&] { ReadAllLines(file); }), ioc::OperationAborted);
    file.Close();
}

// A pipe that nobody reads fills up; the write-behind thread waits until the request comes, and
// the writer learns of it.
// Nothing is checked while standard output is the full pipe: a report written there would wait
// for good.
TEST_F(TFileTest, ReaderThatDoesNotReadStopsTheWriteBehind) {
    const TTestPipe pipe;
    const std::int32_t code = [&] {
        const TStandardRedirect redirect(TStandard::Output, pipe.WriteEnd());
        return StoppedFileCode([](TTextLineFile& file) {
            file.OpenRewrite("");
            file.EnableWriteBehind();
            for (;;) {
                file.WriteLine(u"nobody reads this line");
            }
        });
    }();
    EXPECT_EQ(code, ioc::OperationAborted);
}

// Without a request, standard input is read whole once its writer has written and gone.
TEST_F(TFileTest, PipeIsReadWholeOnceItsWriterComes) {
    for (const bool withRequest : {false, true}) {
        SCOPED_TRACE(withRequest ? "with a request" : "without");
        TTestPipe pipe;
        const TStandardRedirect redirect(TStandard::Input, pipe.ReadEnd());
        TStopRequest stop{false};
        std::thread writer([&] {
            std::this_thread::sleep_for(100ms);
            pipe.Write("b\r\na\n");
            pipe.CloseWriteEnd();
        });
        std::vector<std::string> lines;
        TTextLineFile file;
        if (withRequest) {
            file.SetStopRequest(&stop);
        }
        file.OpenRead("");
        file.ReadLines([&](std::string_view line) { lines.emplace_back(line); });
        file.Close();
        writer.join();
        EXPECT_EQ(lines, (std::vector<std::string>{"b", "a"}));
    }
}

} // namespace
