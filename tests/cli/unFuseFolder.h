#pragma once

// A FUSE mount for the tests that need a file system without unnamed files (POSIX only).

#include "unChildProcess.h"

#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

// A FUSE mount of a folder (bindfs), where the file system makes no unnamed files, so the merge
// is written under a hidden name beside the list.
class TFuseFolder {
public:
    TFuseFolder(const std::filesystem::path& source, const std::filesystem::path& mountPoint)
        : FMountPoint(mountPoint) {
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(mountPoint);
        if (::access("/usr/bin/bindfs", X_OK) != 0) {
            FWhyNot = "bindfs is not installed (Debian package bindfs)";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            FWhyNot = "no /dev/fuse to mount with";
            return;
        }
        TChildProcess mount("/usr/bin/bindfs", {source.string(), mountPoint.string()});
        const TChildResult result = mount.Finish();
        FMounted = result.ExitStatus == 0;
        if (!FMounted) {
            FWhyNot = "bindfs could not mount: " + result.Errors;
        }
    }
    ~TFuseFolder() {
        if (FMounted) {
            ::umount2(FMountPoint.c_str(), MNT_DETACH);
        }
    }
    TFuseFolder(const TFuseFolder&) = delete;
    TFuseFolder& operator=(const TFuseFolder&) = delete;

    bool Mounted() const noexcept { return FMounted; }
    const std::string& WhyNot() const noexcept { return FWhyNot; }

private:
    std::filesystem::path FMountPoint;
    bool FMounted = false;
    std::string FWhyNot;
};
