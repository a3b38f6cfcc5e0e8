#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The operating system's file, as the text line layer needs it: opened under Wexlin's sharing
// rule (others may read, nobody else may write), read and written in small blocks, and every
// failure turned into an EInOutError with Wexlin's code. The only unit that speaks to the
// system's file interface.
class TSystemFile {
public:
    enum class TKind { DiskFile, Pipe, CharDevice, Unknown };

    TSystemFile() = default;
    ~TSystemFile();
    TSystemFile(TSystemFile&& other) noexcept;
    TSystemFile& operator=(TSystemFile&& other) noexcept;
    TSystemFile(const TSystemFile&) = delete;
    TSystemFile& operator=(const TSystemFile&) = delete;

    // An existing file, for reading, at its first byte. A folder fails with 5.
    static TSystemFile OpenRead(const std::string& path);
    // For writing: created when missing if create is set (else 2 or 3), never emptied here.
    static TSystemFile OpenWrite(const std::string& path, bool create);
    // The process's standard streams; Close leaves them open.
    static TSystemFile StandardInput();
    static TSystemFile StandardOutput();

    bool IsOpen() const noexcept { return FHandle >= 0; }
    TKind Kind() const;
    bool IsRegularFile() const;

    // Bytes read, 0 when the input is exhausted (a broken pipe counts as exhausted).
    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    // Writes all bytes, or fails.
    void Write(const std::uint8_t* bytes, std::size_t size);
    std::uint64_t Size() const;
    void Seek(std::uint64_t position);
    // Cuts the file at the present position.
    void Truncate();
    // Releases the file; the standard streams stay open.
    void Close();

private:
    TSystemFile(int handle, bool owned) noexcept : FHandle(handle), FOwned(owned) {}

    int FHandle = -1;
    bool FOwned = false;
};
