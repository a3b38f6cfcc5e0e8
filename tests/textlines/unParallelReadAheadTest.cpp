// An ordinary file read ahead by several readers at once: the consumer gets every byte from the
// place it asked for to the file's end, in order, whatever the number of readers and however the
// file's end falls against the stretches, and the readers stay within their window.

#include "textlines/unParallelReadAhead.h"

#include "system/unTestFiles.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using TParallelReadAheadTest = TFileTest;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 251) % 256);
    }
    return bytes;
}

std::string ReadAll(TParallelReadAhead& reader) {
    std::string read;
    for (auto block = reader.Next(); !block.empty(); block = reader.Next()) {
        read.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    EXPECT_TRUE(reader.Next().empty()) << "the end stays the end";
    return read;
}

// Ends of the file on, just before and just after a stretch's edge, within the first transfer,
// and an empty rest; a window of the least size makes the readers wait for the consumer over and
// over, one of many lets them run ahead.
TEST_F(TParallelReadAheadTest, GivesTheFileFromThePlaceAsked) {
    constexpr std::size_t Stretch = TParallelReadAhead::StretchBytes;
    const std::size_t sizes[] = {
        0, 1, 127, 128, 129, Stretch - 1, Stretch, Stretch + 1, 7 * Stretch + 77};
    for (const std::size_t size : sizes) {
        const std::string bytes = Pattern(size);
        const std::string path = Folder.Path("packed.bin");
        WriteBytes(path, bytes);
        for (const std::size_t from : {std::size_t{0}, std::size_t{3}, std::size_t{130}}) {
            for (const unsigned readers : {1u, 2u, 4u}) {
                for (const std::size_t ahead : {std::size_t{0}, std::size_t{32} << 20}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "size " << size << ", from " << from << ", readers " << readers
                                 << ", ahead " << ahead);
                    TSystemFile file = TSystemFile::OpenRead(path);
                    TParallelReadAhead reader(file, from, ahead, readers);
                    const std::string read = ReadAll(reader);
                    const std::string expected = from < size ? bytes.substr(from) : "";
                    EXPECT_TRUE(read == expected)
                        << "read " << read.size() << " of " << expected.size() << " bytes";
                }
            }
        }
    }
}

// A consumer held up finds the stretches of its window read, and no more; then gets every byte.
TEST_F(TParallelReadAheadTest, ReadsAheadAsFarAsTheWindow) {
    constexpr std::size_t Stretch = TParallelReadAhead::StretchBytes;
    constexpr std::size_t Window = 12;
    const std::string bytes = Pattern(3 * Window * Stretch + 5);
    const std::string path = Folder.Path("packed.bin");
    WriteBytes(path, bytes);
    TSystemFile file = TSystemFile::OpenRead(path);
    TParallelReadAhead reader(file, 0, Window * Stretch, 3);
    std::size_t waiting = 0;
    for (int wait = 0; wait < 6000 && waiting < Window; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waiting = reader.Waiting();
        ASSERT_LE(waiting, Window);
    }
    ASSERT_EQ(waiting, Window);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reader.Waiting(), Window);
    EXPECT_TRUE(ReadAll(reader) == bytes);
}

} // namespace
