#pragma once

// What the tests of the system's files share: whole transfers of bytes, a new content put in
// place the way a finished overwrite does it, and a stop request set while a file waits, as an
// abort would set it.

#include "system/unSystemFile.h"
#include "system/unTestFiles.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <thread>

inline void WriteText(TSystemFile& file, std::string_view text) {
    file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Everything the file gives from its present position until its input is exhausted.
inline std::string ReadRest(TSystemFile& file) {
    std::string bytes;
    std::uint8_t chunk[4096];
    while (const std::size_t got = file.Read(chunk, sizeof chunk)) {
        bytes.append(reinterpret_cast<const char*>(chunk), got);
    }
    return bytes;
}

// Overwrites path with content through a replacement: the new file is written, made durable and
// put in place of the old one.
inline void Replace(const std::string& path, std::string_view content) {
    TReplacement replacement;
    TSystemFile file = replacement.Open(path, nullptr);
    WriteText(file, content);
    file.FlushToDisk();
    replacement.Commit(file);
    file.Close();
}

// Fixture for what new files of Wexlin's own are made for: every test runs once with unnamed new
// files (where the system can make them) and once under hidden names. Out is a list in the
// test's folder.
class TNewFileTest : public TFileTest, public ::testing::WithParamInterface<bool> {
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

inline std::string NewFileWay(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Unnamed" : "HiddenName";
}

// Sets the request a little after it is made, from a thread of its own.
class TLateStop {
public:
    explicit TLateStop(TStopRequest& stop)
        : FThread([&stop] {
              std::this_thread::sleep_for(std::chrono::milliseconds(150));
              stop = true;
          }) {}
    ~TLateStop() { FThread.join(); }
    TLateStop(const TLateStop&) = delete;
    TLateStop& operator=(const TLateStop&) = delete;

private:
    std::thread FThread;
};

// Runs the operation with a stop request, which is set while it waits; the code it failed with.
inline std::int32_t StoppedCode(const std::function<void(const TStopRequest*)>& operation) {
    TStopRequest stop{false};
    const TLateStop late(stop);
    return CodeOf([&] { operation(&stop); });
}
