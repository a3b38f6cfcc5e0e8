#pragma once

#include "unSystemHandle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A request to stop waiting: a file given one gives up a wait on a pipe, a FIFO or a device, and
// any further read, once it is set (EInOutError 995). Without one, such waits last as long as
// the other side keeps still.
using TStopRequest = std::atomic<bool>;

// Which file a path or handle names, and the state of its content when asked. On Windows the
// device is the volume's serial number and the inode the file's index on it. The change time
// moves with every write and every change of the file's size, also where a program sets the
// modification time back afterwards.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;

    // The same file, whatever its content.
    bool SameFile(const TFileIdentity& other) const noexcept {
        return Device == other.Device && Inode == other.Inode;
    }
    // The same file, and nothing written to it in between.
    bool Unchanged(const TFileIdentity& other) const noexcept {
        return SameFile(other) && Size == other.Size && ModifiedNs == other.ModifiedNs &&
               ChangedNs == other.ChangedNs;
    }
};

// What a path named at one moment: the name itself (a link by its own identity, not by its
// target's) and the file it leads to. Comparing two of them tells a name that another program
// has given another file, or made a link, or pointed elsewhere, from one that still names the
// same file.
struct TPathIdentity {
    std::optional<TFileIdentity> Name; // none while nothing has the name
    bool Link = false;
    std::optional<TFileIdentity> File; // links followed; none for a link that leads nowhere

    // The same entry leading to the same file, whatever the file's content.
    bool SameAs(const TPathIdentity& other) const noexcept {
        const auto same = [](const std::optional<TFileIdentity>& a,
                             const std::optional<TFileIdentity>& b) {
            return a.has_value() == b.has_value() && (!a || a->SameFile(*b));
        };
        return Link == other.Link && same(Name, other.Name) && same(File, other.File);
    }
};

// What the system tells of a handle just opened; each system's own.
struct THandleState;

// The operating system's file, as the text line layer and the job's runs need it: opened under
// Wexlin's sharing rule (others may read, nobody else may write), read and written in small
// blocks, and every failure turned into an EInOutError with Wexlin's code. The only unit that
// speaks to the system's file interface: unSystemFilePosix.cpp on POSIX systems,
// unSystemFileWindows.cpp on Windows, and unSystemFileCommon.cpp for what both share.
class TSystemFile {
public:
    enum class TKind { DiskFile, Pipe, CharDevice, Unknown };

    TSystemFile() = default;
    ~TSystemFile();
    TSystemFile(TSystemFile&& other) noexcept;
    TSystemFile& operator=(TSystemFile&& other) noexcept;
    TSystemFile(const TSystemFile&) = delete;
    TSystemFile& operator=(const TSystemFile&) = delete;

    // An existing file, for reading, at its first byte. A folder fails with 5. A FIFO is waited
    // for until a writer comes or the stop request is set.
    static TSystemFile OpenRead(const std::string& path, const TStopRequest* stop = nullptr);
    // For writing: created when missing if create is set (else 2 or 3), never emptied here. A
    // FIFO is opened for writing only, once a reader has come or the stop request is set.
    static TSystemFile OpenWrite(const std::string& path, bool create,
                                 const TStopRequest* stop = nullptr);
    // A new file in the folder for the run's own data, read and written in transfers of any
    // size. It has no name (or loses it at once), so it is gone when closed, or when the process
    // ends however it ends, and nothing of it is ever left behind.
    static TSystemFile CreateTemporary(const std::string& folder);
    // Whether new files of Wexlin's own (temporary files, and the new content of a replaced
    // file) are made without a name where the system can, so that a crash leaves nothing
    // behind, or always under a hidden name, as on systems that cannot.
    static inline std::atomic<bool> PreferUnnamedFiles{true};
    // The process's standard streams; Close leaves them open.
    static TSystemFile StandardInput(const TStopRequest* stop = nullptr);
    static TSystemFile StandardOutput(const TStopRequest* stop = nullptr);

    bool IsOpen() const noexcept { return FHandle != NoFileHandle; }
    TKind Kind() const;
    bool IsRegularFile() const;
    TFileIdentity Identity() const;
    // The file as it was when OpenRead opened it, before a byte of it was read: a change made to
    // it since shows in Identity but not here, so a list read whole can later be told whether
    // it is still what was read. Zero for a file opened any other way.
    const TFileIdentity& OpenedAs() const noexcept { return FOpenedAs; }

    // Bytes read, 0 when the input is exhausted (a broken pipe counts as exhausted).
    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    // Bytes read from the given place of an ordinary file, 0 at its end; the file's own position
    // is neither used nor moved, so several threads may read one file this way at once.
    std::size_t ReadFrom(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const;
    // Writes all bytes, or fails.
    void Write(const std::uint8_t* bytes, std::size_t size);
    std::uint64_t Size() const;
    void Seek(std::uint64_t position);
    // Where in the file the next transfer goes; 0 for a pipe or a device, and wherever the system
    // cannot tell.
    std::uint64_t Position() const noexcept;
    // Asks the system to start reading these bytes into its cache now, while the caller works on
    // what it has, so that the Read that comes for them does not wait for the disk. A hint only:
    // nothing fails, and what Read gives is the same with or without it.
    void ReadSoon(std::uint64_t position, std::size_t size) const noexcept;
    // Asks the system to start writing what has been written so far to the disk now, while the
    // caller goes on writing, so that a FlushToDisk that follows waits for the last part only
    // instead of the whole file. A hint only: nothing fails, nothing waits for the disk.
    void WriteOutSoon() const noexcept;
    // Cuts the file at the present position.
    void Truncate();
    // Makes what was written durable on the disk before the file takes another's place.
    void FlushToDisk();
    // Releases the file; the standard streams stay open.
    void Close();

private:
    friend class TReplacement;
    friend class TSoleFileTable;

    TSystemFile(TFileHandle handle, bool owned, const TStopRequest* stop) noexcept;
    // Made from what the system told of the handle right after it was opened, which saves
    // asking twice (POSIX systems).
    TSystemFile(TFileHandle handle, bool owned, const TStopRequest* stop,
                const THandleState& state) noexcept;
    void WaitUntilReady(bool forWriting) const;

    TFileHandle FHandle = NoFileHandle;
    bool FOwned = false;
    // Set for pipes, FIFOs and devices when a stop request was given: their reads and writes
    // wait in steps, looking at the request between them.
    bool FWaitable = false;
    const TStopRequest* FStop = nullptr;
    // Set where the transfers name their place in the file themselves (an ordinary file that this
    // object opened, on systems where that makes each transfer cheaper): FOffset is then the
    // place of the next one, which Seek and Truncate use too.
    bool FPositional = false;
    std::uint64_t FOffset = 0;
    // An ordinary file, as the handle showed when this object was made (POSIX systems).
    bool FRegular = false;
    TFileIdentity FOpenedAs;
};

// Held by a thread that does nothing but the transfers of one file while it does them (a
// read-ahead or write-behind thread), or that reads files of its own, each opened and closed
// there (a reader of small files ahead of their turn). Where the threads of a process share one
// table of open files (Linux), the system counts every use of a file by a thread that shares it,
// which costs about a tenth of a 128-byte transfer. This gives the thread a table of its own that
// holds that file alone, or none, so the count is skipped. The file, its handle's number and the
// rest of the process's table stay as they are. The thread holds no other file of the process
// (the standard streams aside, which stay open for any message it has to give), so a file that
// the process closes meanwhile is closed, and at the end it gives up its holds, so the owner's
// Close stays the last. A thread that reads an ordinary file opened for reading alone reads it
// through an opening of its own too, so that readers of one file share nothing of it either.
// Where the system gives no table of its own, or has none to give, it does nothing.
class TSoleFileTable {
public:
    explicit TSoleFileTable(const TSystemFile& file) noexcept;
    TSoleFileTable() noexcept;
    ~TSoleFileTable();
    TSoleFileTable(const TSoleFileTable&) = delete;
    TSoleFileTable& operator=(const TSoleFileTable&) = delete;

    // True when the calling thread has the table of its own.
    bool Active() const noexcept { return FActive; }

private:
    void MakeOwn(TFileHandle kept) noexcept;
    void ReadThroughOwnOpening(TFileHandle handle) noexcept;

    bool FActive = false;
};

// The new content of an ordinary file, written into a file of its own in the same folder that
// takes the old file's place in one step at Commit. Until then the old content is untouched,
// whatever happens to the run or the process; a run that fails or is aborted gives the new file
// up and leaves nothing behind. The old file is held open under the writer's lock until the end,
// so the sharing rule and the file's own access rights hold as for writing it in place.
class TReplacement {
public:
    TReplacement() = default;
    ~TReplacement();
    TReplacement(TReplacement&& other) noexcept;
    TReplacement& operator=(TReplacement&& other) noexcept;
    TReplacement(const TReplacement&) = delete;
    TReplacement& operator=(const TReplacement&) = delete;

    // Opens path for overwriting and returns the file to write to. Where the path names an
    // ordinary file, or no file yet, that is a new file beside it and this replacement becomes
    // active. Where it names a device, a FIFO or a terminal, or the folder takes no new file
    // while the file itself can be written, it is the file itself, emptied, and this replacement
    // stays inactive.
    //
    // With asRead, the path names a list that the run has read and that must stay whole: it is
    // only ever replaced, never emptied and written in place (a folder that takes no new file
    // fails the open with 5), and only while it is still as it was read (see Commit).
    //
    // With namedAs, the path must still name what it named then (see TPathIdentity): a name
    // that another program has given another file or a link since fails with 1006 before
    // anything is written, and so does one that gets them before Commit. A link is followed only
    // as the system follows it for this process when it opens the name; the new content then
    // takes the place of the link's target, in the target's folder.
    TSystemFile Open(const std::string& path, const TStopRequest* stop,
                     const std::optional<TFileIdentity>& asRead = std::nullopt,
                     const std::optional<TPathIdentity>& namedAs = std::nullopt);

    bool Active() const noexcept { return FActive; }

    // Puts the written file in place of the old one. Raises 1006 when another program has put a
    // file or a link at the path since the open, and 32 when, for a list opened with asRead, it
    // has changed the list since it was read; the old content then stays as it is and the new
    // one is given up. Raises 995 when the
    // written file's stop request is set by the moment of the exchange: an abort that comes
    // before it leaves the old content, one that comes after it finds the new one in place.
    void Commit(TSystemFile& written);
    // Gives the new file up; the old one stays as it was.
    void Discard() noexcept;

private:
    // Makes the new file beside the target, or, where its folder takes none, gives back the old
    // file (held open, exists set) emptied for writing in place.
    TSystemFile BeginBeside(const std::string& target, bool exists, const TStopRequest* stop);
    TSystemFile CreateBeside(const std::string& target, const TStopRequest* stop);
    void CopyOwnership(TFileHandle handle) const noexcept;

    void NameBeside(TFileHandle handle);
    void CheckUnchanged() const;
    void CheckStillNamed() const;

    bool FActive = false;
    TSystemFile FOriginal;                // the old file, locked; closed when there was none
    std::optional<TFileIdentity> FAsRead; // the old content as the run read it
    std::string FTarget;                  // the path the new file takes, links resolved
    std::string FTempPath;                // the new file's name while it has one before Commit
    // Where the new file is made and renamed (POSIX systems): the target's folder, held open so
    // that a folder moved meanwhile takes nothing along, and the target's name in it; and the
    // folder and name of the path as given, with what it named at the open.
    TFileHandle FFolder = NoFileHandle;
    std::string FName;
    TFileHandle FPathFolder = NoFileHandle;
    std::string FPathName;
    std::optional<TPathIdentity> FNamedAs;
};

// Raises EInOutError 1006 unless the file just opened at path is the one that namedAs says the
// path named, through the same name or link (for a file written in place, or appended to). With
// created, a path that led to no file then may lead to the one just opened, made by the open
// through the same link or name.
void CheckOpenedAsNamed(const TSystemFile& file, const std::string& path,
                        const TPathIdentity& namedAs, bool created);

// Raises EInOutError with the code an open for writing would give when the path could not be
// written at all: its folder is missing (3), it names a folder or refuses writing (5). A
// missing file in a folder that takes new files passes. The empty path asks about standard
// output. Locks are not looked at: the real open decides on those.
void CheckWritable(const std::string& path);

// Raises EInOutError 5 when the path names an ordinary file whose folder takes no new file, so
// that it could only be written in place; anything else passes (the real open decides). A run
// asks this before it loads a list that it is to replace.
void CheckReplaceable(const std::string& path);

// Removes the hidden file of a replacement that is still being written, if there is one. Safe in
// a signal handler (it takes no lock and allocates nothing): for a handler that ends the process
// at once, which would otherwise leave that file behind where the file system makes no unnamed
// files. A process killed outright still leaves it.
void RemoveUnfinishedFile() noexcept;

// Which file the path names now (links followed); none when it names nothing, or for the empty
// path.
std::optional<TFileIdentity> IdentityOf(const std::string& path) noexcept;
// What the path names now, the name and the file it leads to; all empty for the empty path.
TPathIdentity PathIdentityOf(const std::string& path) noexcept;
// The file that standard input reads, when it is an ordinary file; and whether it reads from
// that file's first byte (a stream that cannot be positioned counts as at its start).
std::optional<TFileIdentity> IdentityOfStandardInput() noexcept;
bool StandardInputAtStart() noexcept;

// True when the path names an existing file that is not a folder. Never fails; the empty path
// is no file.
bool IsExistingFile(const std::string& path) noexcept;

// The size of the ordinary file that the path names (links followed); none for anything else:
// a folder, a pipe or FIFO, a device, a path that names nothing, the empty path. Never fails.
std::optional<std::uint64_t> OrdinaryFileSize(const std::string& path) noexcept;

// True when the path names a file or folder that belongs to the user this process runs as. On
// Windows, where a folder's owner says little about who may use it, every existing one does.
bool IsOwnedByThisUser(const std::string& path) noexcept;

// Where the run's temporary files go unless told otherwise: on POSIX systems the folder named by
// TMPDIR, or /tmp; on Windows the system's temporary folder (TMP, TEMP, the user's profile).
std::string DefaultTemporaryFolder();
// How the tool's help names that folder: the variables it is taken from, in the system's own
// notation.
const char* DefaultTemporaryFolderText() noexcept;
