#pragma once

// Compressed files and archives for the tests, made by the real tools (gzip, bzip2, xz, zstd,
// lz4, tar, zip, 7z) in a test's folder.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

inline bool HaveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the shell command in the folder; true when it succeeded.
inline bool RunIn(const std::string& folder, const std::string& command) {
    return std::system(("cd '" + folder + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// How a file (or the files named by FILES) is packed: the tool the command needs, and the
// command, which writes OUT.
struct TPacking {
    const char* Name;
    const char* Tool;
    const char* Command;
};

// Every kind the Linux build reads; an archive holds the files in the order given.
inline const TPacking Packings[] = {
    {"gzip", "gzip", "gzip -c FILES > OUT"},
    {"bzip2", "bzip2", "bzip2 -c FILES > OUT"},
    {"xz", "xz", "xz -c FILES > OUT"},
    {"zstd", "zstd", "zstd -q -c FILES > OUT"},
    {"lz4", "lz4", "cat FILES | lz4 -q -c > OUT"},
    {"tar", "tar", "tar cf OUT FILES"},
    {"tar_gzip", "gzip", "tar czf OUT FILES"},
    {"tar_bzip2", "bzip2", "tar cjf OUT FILES"},
    {"tar_xz", "xz", "tar cJf OUT FILES"},
    {"tar_zstd", "zstd", "tar --zstd -cf OUT FILES"},
    {"zip", "zip", "zip -q OUT FILES"},
    {"7z", "7z", "7z a -bd OUT FILES"},
    // each file a block of its own, which are decoded side by side
    {"7z_apart", "7z", "7z a -bd -ms=off OUT FILES"},
    // one solid block written by four encoder threads in parts of 4 KiB, each beginning with a
    // reset of the dictionary, which are decoded side by side
    {"7z_parts", "7z", "7z a -bd -mmt=4 -m0=lzma2:d=64k:c=4k OUT FILES"},
    // one solid block written by one encoder thread: one part
    {"7z_one_thread", "7z", "7z a -bd -mmt=off OUT FILES"},
    // shapes read by libarchive: a filter before LZMA2, and LZMA
    {"7z_bcj", "7z", "7z a -bd -mf=BCJ OUT FILES"},
    {"7z_lzma", "7z", "7z a -bd -m0=lzma OUT FILES"},
};

// True for the kinds that hold several files as members; the others hold one stream.
inline bool HoldsMembers(const TPacking& packing) {
    const std::string name = packing.Name;
    return name.starts_with("tar") || name == "zip" || name.starts_with("7z");
}

// The command with the files and the output filled in.
inline std::string PackCommand(const TPacking& packing, const std::string& files,
                               const std::string& out) {
    std::string command = packing.Command;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"FILES", files},
                                     std::pair<std::string, std::string>{"OUT", out}}) {
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key)) {
            command.replace(at, key.size(), value);
        }
    }
    return command;
}
