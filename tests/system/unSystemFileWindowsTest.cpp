// The system's files on Windows: the sharing rule against handles of the system's own, named
// pipes where POSIX systems have FIFOs, the attributes that refuse an overwrite, UTF-16 names,
// the run's own files, and a process without standard output.

#include "system/unSystemFile.h"
#include "system/unSystemFileTesting.h"
#include "system/unTestFiles.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::wstring Wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

HANDLE OpenNative(const std::string& path, DWORD access, DWORD share) {
    return ::CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The error of opening the path with a handle of the system's own; 0 when it opens.
DWORD NativeOpenError(const std::string& path, DWORD access, DWORD share) {
    const THandle handle(OpenNative(path, access, share));
    return handle.Get() != nullptr ? 0 : ::GetLastError();
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using TSharingTest = TFileTest;

TEST_F(TSharingTest, ReaderSharesReadingOnly) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "a\r\n");
    TSystemFile reader = TSystemFile::OpenRead(path);
    EXPECT_EQ(NativeOpenError(path, GENERIC_WRITE, ShareAll), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(NativeOpenError(path, GENERIC_READ, ShareAll), 0u) << "others may read";
    reader.Close();
    EXPECT_EQ(NativeOpenError(path, GENERIC_WRITE, ShareAll), 0u) << "the sharing ends at Close";
}

TEST_F(TSharingTest, WriterLetsOthersReadOnly) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "a\r\n");
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "overwrite");
        TReplacement replacement;
        TSystemFile writer =
            append ? TSystemFile::OpenWrite(path, false) : replacement.Open(path, nullptr);
        if (append) {
            writer.Seek(writer.Size());
        }
        WriteText(writer, "b\r\n");
        EXPECT_EQ(NativeOpenError(path, GENERIC_WRITE, ShareAll), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(NativeOpenError(path, GENERIC_READ, ShareAll), 0u) << "others may read";
        replacement.Commit(writer);
        writer.Close();
    }
    EXPECT_EQ(ReadBytes(path), "b\r\nb\r\n");
}

// A program that has the file open for writing keeps every open of Wexlin's away, and one that
// reads without sharing writing keeps its writers away.
TEST_F(TSharingTest, HoldsOfOtherProgramsAreRespected) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "a\r\n");
    const auto replace = [&] {
        TReplacement replacement;
        replacement.Open(path, nullptr);
    };
    {
        const THandle writer(OpenNative(path, GENERIC_WRITE, ShareAll));
        ASSERT_NE(writer.Get(), nullptr);
        EXPECT_EQ(CodeOf([&] { TSystemFile::OpenRead(path); }), ioc::SharingViolation);
        EXPECT_EQ(CodeOf([&] { TSystemFile::OpenWrite(path, false); }), ioc::SharingViolation);
        EXPECT_EQ(CodeOf(replace), ioc::SharingViolation);
    }
    {
        const THandle reader(OpenNative(path, GENERIC_READ, FILE_SHARE_READ));
        ASSERT_NE(reader.Get(), nullptr);
        EXPECT_EQ(CodeOf(replace), ioc::SharingViolation);
        EXPECT_EQ(CodeOf([&] { TSystemFile::OpenRead(path); }), 0) << "readers share";
    }
    EXPECT_EQ(ReadBytes(path), "a\r\n");
}

// The attributes that refuse an overwrite: read-only refuses every write, hidden and system
// refuse an overwrite but let lines be appended.
struct TAttributeCase {
    const char* Name;
    DWORD Attributes;
    std::int32_t RewriteCode;
    std::int32_t AppendCode;
};

class TAttributeTest : public TFileTest, public ::testing::WithParamInterface<TAttributeCase> {};

TEST_P(TAttributeTest, DecidesWhetherTheFileMayBeWritten) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "old\r\n");
    ASSERT_NE(::SetFileAttributesW(Wide(path).c_str(), GetParam().Attributes), 0);
    const auto write = [&](bool append, std::string_view line) {
        return CodeOf([&] {
            if (!append) {
                Replace(path, line);
                return;
            }
            TSystemFile file = TSystemFile::OpenWrite(path, false);
            file.Seek(file.Size());
            WriteText(file, line);
            file.Close();
        });
    };
    EXPECT_EQ(write(false, "new\r\n"), GetParam().RewriteCode);
    EXPECT_EQ(write(true, "more\r\n"), GetParam().AppendCode);
    constexpr DWORD Kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(::GetFileAttributesW(Wide(path).c_str()) & Kept, GetParam().Attributes & Kept)
        << "the file keeps its attributes";
    ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    const std::string content = GetParam().RewriteCode == 0 ? "new\r\n" : "old\r\n";
    EXPECT_EQ(ReadBytes(path), content + (GetParam().AppendCode == 0 ? "more\r\n" : ""));
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

INSTANTIATE_TEST_SUITE_P(Attributes, TAttributeTest,
                         ::testing::Values(TAttributeCase{"ReadOnly", FILE_ATTRIBUTE_READONLY, 5,
                                                          5},
                                           TAttributeCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, 5, 0},
                                           TAttributeCase{"System", FILE_ATTRIBUTE_SYSTEM, 5, 0},
                                           TAttributeCase{"Archive", FILE_ATTRIBUTE_ARCHIVE, 0, 0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// Names travel as UTF-8 inside Wexlin and reach the system as UTF-16, whatever the code page.
TEST_F(TFileTest, NamesBeyondTheCodePageWork) {
    const std::string name = "Liste \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC.txt";
    const std::string path = Folder.Path(name);
    Replace(path, "b\r\n");
    EXPECT_TRUE(IsExistingFile(path));
    EXPECT_EQ(FolderEntries(Folder.Root()).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(
        std::filesystem::path(Folder.Root()) /
        std::filesystem::path(u8"Liste \u00e4\u00f6\u00fc \u65e5\u672c.txt")));
    {
        TSystemFile file = TSystemFile::OpenWrite(path, false);
        file.Seek(file.Size());
        WriteText(file, "a\r\n");
    }
    TSystemFile file = TSystemFile::OpenRead(path);
    EXPECT_EQ(ReadRest(file), "b\r\na\r\n");
    EXPECT_EQ(CodeOf([&] { TSystemFile::OpenRead(Folder.Path("\xC3(.txt")); }), ERROR_INVALID_NAME)
        << "a name that is no UTF-8";
}

// The run's own files are hidden while they live and gone once closed.
TEST_F(TFileTest, TemporaryFileIsHiddenWhileOpen) {
    {
        TSystemFile file = TSystemFile::CreateTemporary(Folder.Root());
        const auto names = FolderEntries(Folder.Root());
        ASSERT_EQ(names.size(), 1u);
        const DWORD attributes = ::GetFileAttributesW(Wide(Folder.Path(names[0])).c_str());
        EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
        file.Close();
    }
    EXPECT_TRUE(FolderEntries(Folder.Root()).empty());
}

// The runs go to the folder that TMP names, as the system tells it, whether the name ends in a
// separator or not.
TEST_F(TFileTest, DefaultTemporaryFolderIsTheSystems) {
    wchar_t saved[MAX_PATH + 1] = {};
    const DWORD savedLength = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
    for (const std::string& named : {Folder.Root(), Folder.Root() + "\\"}) {
        ::SetEnvironmentVariableW(L"TMP", Wide(named).c_str());
        EXPECT_EQ(DefaultTemporaryFolder(), Folder.Root()) << named;
    }
    ::SetEnvironmentVariableW(L"TMP", savedLength > 0 ? saved : nullptr);
}

TEST_F(TFileTest, NoStandardOutputIsOfNoKnownKind) {
    const TNoStandardOutput none;
    EXPECT_EQ(CodeOf([] { CheckWritable(""); }), ioc::UnknownObjectKind);
    EXPECT_EQ(TSystemFile::StandardOutput().Kind(), TSystemFile::TKind::Unknown);
}

// A named pipe, Windows' counterpart of a FIFO: this side is its server.
class TNamedPipe {
public:
    explicit TNamedPipe(DWORD bufferSize = 4096)
        : FPath(R"(\\.\pipe\wexlin-test-)" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(Counter++)),
          FServer(::CreateNamedPipeW(Wide(FPath).c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, bufferSize,
                                     bufferSize, 0, nullptr)) {
        if (FServer.Get() == nullptr) {
            throw std::runtime_error("CreateNamedPipe failed");
        }
    }

    const std::string& Path() const noexcept { return FPath; }
    HANDLE Server() const noexcept { return FServer.Get(); }

    // Waits for the client, then writes the bytes and hangs up.
    void Serve(std::string_view bytes) const {
        ::ConnectNamedPipe(FServer.Get(), nullptr);
        DWORD put = 0;
        ::WriteFile(FServer.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        ::FlushFileBuffers(FServer.Get());
        ::DisconnectNamedPipe(FServer.Get());
    }

    // Waits for the client and reads until it hangs up.
    std::string Collect() const {
        ::ConnectNamedPipe(FServer.Get(), nullptr);
        std::string bytes;
        char chunk[512];
        DWORD got = 0;
        while (::ReadFile(FServer.Get(), chunk, sizeof chunk, &got, nullptr) != 0) {
            bytes.append(chunk, got);
        }
        return bytes;
    }

    // After an open that failed (code not 0), a client of the test's own comes instead, so a
    // server waiting for one can end.
    void Release(std::int32_t code) const {
        if (code != 0) {
            const THandle client(OpenNative(FPath, GENERIC_READ | GENERIC_WRITE, 0));
        }
    }

private:
    static inline std::atomic<unsigned> Counter{0};
    std::string FPath;
    THandle FServer;
};

using TPipeTest = TFileTest;

TEST_F(TPipeTest, PipeWithoutWriter) {
    const TNamedPipe pipe;
    EXPECT_EQ(StoppedCode([&](const TStopRequest* stop) {
                  TSystemFile file = TSystemFile::OpenRead(pipe.Path(), stop);
                  static_cast<void>(ReadRest(file));
              }),
              ioc::OperationAborted);
}

// Every instance of the pipe is taken: the open waits for one until the request comes.
TEST_F(TPipeTest, PipeWithoutFreeInstance) {
    const TNamedPipe pipe;
    const THandle taken(OpenNative(pipe.Path(), GENERIC_READ | GENERIC_WRITE, 0));
    ASSERT_NE(taken.Get(), nullptr);
    EXPECT_EQ(StoppedCode([&](const TStopRequest* stop) {
                  TReplacement replacement;
                  replacement.Open(pipe.Path(), stop);
              }),
              ioc::OperationAborted);
    EXPECT_EQ(
        StoppedCode([&](const TStopRequest* stop) { TSystemFile::OpenRead(pipe.Path(), stop); }),
        ioc::OperationAborted);
}

// A pipe that nobody reads fills up; its writer waits until the request comes.
TEST_F(TPipeTest, ReaderThatDoesNotRead) {
    const TNamedPipe pipe(512);
    EXPECT_EQ(StoppedCode([&](const TStopRequest* stop) {
                  TSystemFile file = TSystemFile::OpenWrite(pipe.Path(), false, stop);
                  for (;;) {
                      WriteText(file, "nobody reads this line\r\n");
                  }
              }),
              ioc::OperationAborted);
}

// Without a request, a pipe still gives everything its writer writes, as a file does.
TEST_F(TPipeTest, PipeIsReadWholeOnceItsWriterComes) {
    for (const bool withRequest : {false, true}) {
        SCOPED_TRACE(withRequest ? "with a request" : "without");
        const TNamedPipe pipe;
        TStopRequest stop{false};
        std::thread server([&] {
            std::this_thread::sleep_for(100ms);
            pipe.Serve("b\r\na\n");
        });
        std::string received;
        const std::int32_t code = CodeOf([&] {
            TSystemFile file = TSystemFile::OpenRead(pipe.Path(), withRequest ? &stop : nullptr);
            received = ReadRest(file);
        });
        pipe.Release(code);
        server.join();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(received, "b\r\na\n");
    }
}

// A pipe cannot be replaced nor looked back into: what is written simply follows, to whoever
// reads it.
TEST_F(TPipeTest, PipeIsWrittenInPlace) {
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "overwrite");
        const TNamedPipe pipe;
        std::string received;
        std::thread server([&] { received = pipe.Collect(); });
        EXPECT_FALSE(IsExistingFile(pipe.Path())) << "a pipe is not looked at";
        const std::int32_t code = CodeOf([&] {
            TReplacement replacement;
            TSystemFile file = append ? TSystemFile::OpenWrite(pipe.Path(), false)
                                      : replacement.Open(pipe.Path(), nullptr);
            EXPECT_FALSE(replacement.Active());
            EXPECT_EQ(file.Kind(), TSystemFile::TKind::Pipe);
            WriteText(file, "x\r\ny\r\n");
            file.Close();
        });
        pipe.Release(code);
        server.join();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(received, "x\r\ny\r\n");
    }
}

} // namespace
