// The 7z directory as the side-by-side decoder reads it, held against what the real 7z lists of
// the same archives (names, sizes, CRCs, folders, in the archive's order); archives of the
// shapes it leaves to libarchive (LZMA, a filter, encryption, several blocks, cut or damaged)
// are not taken.

#include "textlines/un7zArchive.h"

#include "job/unPackTools.h"
#include "system/unTestFiles.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace {

// Each test packs the same small folder with the real 7z and decodes the result from memory. Pack
// leaves lists.7z in the folder and Listed reads it there, so Listed always tells of the latest
// Pack.
class T7zArchiveTest : public TFileTest {
protected:
    void SetUp() override {
        // A skip in SetUp leaves the function at once and keeps the test's body from running, so
        // no file is written in vain.
        if (!HaveTool("7z")) {
            GTEST_SKIP() << "7z is not installed";
        }
        // The fixed seed gives the same text on every run. Its 40000 lines of up to ten digits
        // come to some 400 KB, well beyond the 64k dictionary that one of the commands asks for.
        std::mt19937 random(77);
        std::string text;
        for (int i = 0; i < 40000; ++i) {
            text += std::to_string(random()) + (i % 3 == 0 ? "\r\n" : "\n");
        }
        std::filesystem::create_directory(Folder.Path("sub"));
        WriteBytes(Folder.Path("a.txt"), text);
        WriteBytes(Folder.Path("\xC3\xA4 \xE2\x82\xAC.txt"), "named in UTF-8\n");
        // A member with no content, for the case of an entry that has a name but no bytes in the
        // block.
        WriteBytes(Folder.Path("empty.txt"), "");
        WriteBytes(Folder.Path("sub/b.txt"), text.substr(0, text.size() / 3));
    }

    // The archive made by the command (OUT: its name) of the folder's files.
    std::string Pack(const std::string& command) {
        const std::string archive = Folder.Path("lists.7z");
        // "7z a" adds to an archive that exists, so the one left by the previous command has to go
        // first.
        std::filesystem::remove(archive);
        std::string filled = command;
        // The command must contain OUT: without it find gives npos and replace throws.
        filled.replace(filled.find("OUT"), 3, "lists.7z");
        EXPECT_TRUE(
            RunIn(Folder.Root(), filled + " a.txt '\xC3\xA4 \xE2\x82\xAC.txt' empty.txt sub"))
            << filled;
        return ReadBytes(archive);
    }

    static std::optional<T7zArchive> Read(const std::string& bytes) {
        const T7zReadAt readAt = [&bytes](std::uint64_t place, std::uint8_t* buffer,
                                          std::size_t size) {
            // Clamping the place first keeps the subtraction below from wrapping. Of 100 bytes, a
            // read of 32 at 90 gives 10, and one at 200 gives 0.
            const std::size_t from = std::min<std::size_t>(place, bytes.size());
            const std::size_t part = std::min(size, bytes.size() - from);
            std::copy_n(bytes.data() + from, part, buffer);
            return part;
        };
        return Read7zArchive(readAt, bytes.size());
    }

    // What "7z l -slt" tells of each entry, in its order, as "name size crc folder" lines.
    std::vector<std::string> Listed() {
        const std::string list = Folder.Path("list.txt");
        EXPECT_TRUE(RunIn(Folder.Root(), "7z l -slt lists.7z > list.txt"));
        std::istringstream lines(ReadBytes(list));
        std::filesystem::remove(list);
        std::vector<std::string> entries;
        std::string line;
        bool inEntries = false;
        std::string name, size, crc, attributes;
        // Ends one entry and clears the fields for the next. With no name gathered it adds
        // nothing, so blank lines in a row do no harm.
        const auto flush = [&] {
            if (!name.empty()) {
                entries.push_back(name + " " + (size.empty() ? "0" : size) + " " + crc + " " +
                                  (attributes.starts_with("D") ? "folder" : "file"));
            }
            name.clear();
            size.clear();
            crc.clear();
            attributes.clear();
        };
        while (std::getline(lines, line)) {
            // The archive's own properties come before this rule and have a "Path = " too, which
            // must not be taken for an entry.
            if (line == "----------") {
                inEntries = true;
            } else if (inEntries && line.empty()) {
                flush();
            } else if (inEntries) {
                // Keys are matched at the line's start, so "Packed Size = " is not mistaken for
                // "Size = ".
                for (const auto& [key, value] :
                     {std::pair{"Path = ", &name}, std::pair{"Size = ", &size},
                      std::pair{"CRC = ", &crc}, std::pair{"Attributes = ", &attributes}}) {
                    if (line.starts_with(key)) {
                        *value = line.substr(std::string_view(key).size());
                    }
                }
            }
        }
        // The last entry may end with the output instead of a blank line.
        flush();
        return entries;
    }

    static std::vector<std::string> Entries(const T7zArchive& archive) {
        std::vector<std::string> entries;
        for (const T7zEntry& entry : archive.Entries) {
            // Eight hex digits and the closing zero. Without a CRC it stays empty, as in Listed,
            // so both sides give "empty.txt 0  file" with two spaces.
            char crc[9] = "";
            if (entry.Crc) {
                std::snprintf(crc, sizeof crc, "%08X", *entry.Crc);
            }
            entries.push_back(entry.Name + " " + std::to_string(entry.Size) + " " + crc + " " +
                              (entry.Regular ? "file" : "folder"));
        }
        return entries;
    }
};

TEST_F(T7zArchiveTest, SolidLzma2ReadsAs7zListsIt) {
    const char* const commands[] = {
        "7z a -bd OUT",                             // the header packed with LZMA
        "7z a -bd -mhc=off OUT",                    // the header as it is
        "7z a -bd -mmt=4 -m0=lzma2:d=64k:c=4k OUT", // written in parts
        "7z a -bd -mmt=off OUT",                    // on one thread
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const std::string bytes = Pack(command);
        const std::optional<T7zArchive> archive = Read(bytes);
        ASSERT_TRUE(archive.has_value());
        EXPECT_EQ(Entries(*archive), Listed());
        std::uint64_t sizes = 0;
        for (const T7zEntry& entry : archive->Entries) {
            sizes += entry.Size;
            // The empty file and the folder have no bytes to unpack.
            EXPECT_EQ(entry.HasBytes, entry.Size > 0) << entry.Name;
        }
        EXPECT_EQ(sizes, archive->UnpackSize);
        // The packed data follows the 7z signature header, which is 32 bytes long.
        EXPECT_EQ(archive->PackStart, 32u);
        EXPECT_LE(archive->PackStart + archive->PackSize, bytes.size());
    }
}

TEST_F(T7zArchiveTest, OtherShapesAreLeftToLibarchive) {
    const char* const commands[] = {
        "7z a -bd -m0=lzma OUT",         // LZMA
        "7z a -bd -mf=BCJ OUT",          // a filter before LZMA2
        "7z a -bd -ms=off OUT",          // a block for each member
        "7z a -bd -psecret OUT",         // encrypted members
        "7z a -bd -psecret -mhe=on OUT", // an encrypted directory
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(Read(Pack(command)).has_value());
    }
    // The plain archive must be taken first, so that the refusals below can only come from the cut
    // or the damage.
    const std::string whole = Pack("7z a -bd OUT");
    ASSERT_TRUE(Read(whole).has_value());
    SCOPED_TRACE("cut or damaged");
    EXPECT_FALSE(Read(whole.substr(0, whole.size() - 1)).has_value());
    // One byte short of the signature header.
    EXPECT_FALSE(Read(whole.substr(0, 31)).has_value());
    // The last value reaches offset 10 from the start, inside the start header's checksum; the
    // other two fall at the archive's end, where the directory is. Flipping one bit always changes
    // the byte.
    for (const std::size_t fromEnd : {std::size_t{1}, std::size_t{20}, whole.size() - 10}) {
        std::string damaged = whole;
        damaged[damaged.size() - fromEnd] =
            static_cast<char>(damaged[damaged.size() - fromEnd] ^ 4);
        EXPECT_FALSE(Read(damaged).has_value()) << "damaged " << fromEnd << " bytes from the end";
    }
    // Begins with the signature's first two characters, but is only 21 bytes long.
    EXPECT_FALSE(Read("7z words, no archive\n").has_value());
}

} // namespace
