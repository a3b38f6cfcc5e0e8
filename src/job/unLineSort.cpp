#include "unLineSort.h"

#include "../textlines/unCodePage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using TKeys = std::array<std::uint8_t, 256>;
// Records per bucket: bucket 0 holds the lines that end at the depth, bucket k + 1 those whose
// byte there has the key k.
using TCounts = std::array<std::size_t, 257>;

// Buckets this small are sorted by insertion, comparing from the depth they have reached.
constexpr std::size_t InsertionLimit = 24;
// Buckets at least this large go to the shared work list, where an idle thread can take them.
constexpr std::size_t SharedLimit = std::size_t{1} << 15;

// Sorting work is counted in units, one per byte compared and RecordUnits per record that a
// pass visits (often a cache miss). After PollInterval units, well under a millisecond of work,
// the abort request is looked at again: often enough to stop promptly inside one huge bucket or
// one comparison of huge lines, rarely enough that looking costs nothing.
constexpr std::size_t RecordUnits = 64;
constexpr std::size_t PollInterval = std::size_t{1} << 20;
// The longest run of bytes compared in one go between two counts of work.
constexpr std::size_t CompareChunk = std::size_t{1} << 16;
// Records a pass visits in one go between two counts of work.
constexpr std::size_t PassSlice = PollInterval / RecordUnits;

class TStopPoll {
public:
    TStopPoll(const std::atomic<bool>& aborted, const std::atomic<bool>& failed) noexcept
        : FAborted(aborted), FFailed(failed) {}

    // Looks at the abort request (and at a failure of another sort thread) now.
    bool Check() noexcept {
        FBudget = PollInterval;
        FStopped =
            FAborted.load(std::memory_order_relaxed) || FFailed.load(std::memory_order_relaxed);
        return FStopped;
    }
    // Counts work done; true once the sort is to stop.
    bool Spend(std::size_t units) noexcept {
        if (units < FBudget) {
            FBudget -= units;
            return FStopped;
        }
        return Check();
    }
    bool Stopped() const noexcept { return FStopped; }

private:
    const std::atomic<bool>& FAborted;
    const std::atomic<bool>& FFailed;
    std::size_t FBudget = PollInterval;
    bool FStopped = false;
};

std::uint64_t LoadWord(const std::uint8_t* bytes) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// a-z onto A-Z in all eight bytes at once. A byte is a lower-case letter when its high bit is
// clear and its low seven bits lie from 'a' to 'z'; adding 0x80 - 'a' (or 0x80 - 'z' - 1) to
// the low seven bits sets the high bit exactly from 'a' on (or past 'z') without a carry into
// the next byte. Clearing bit 5 of a letter makes it upper case.
constexpr std::uint64_t FoldWord(std::uint64_t word) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = ones * 0x80;
    const std::uint64_t low = word & ~highBits;
    const std::uint64_t fromA = low + ones * (0x80 - std::uint64_t{'a'});
    const std::uint64_t pastZ = low + ones * (0x80 - std::uint64_t{'z'} - 1);
    const std::uint64_t lower = fromA & ~pastZ & ~word & highBits;
    return word ^ (lower >> 2);
}

// The index, in memory order, of the first byte in which two words differ (difference != 0).
std::size_t FirstDifference(std::uint64_t difference) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(difference)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(difference)) / 8;
    }
}

// How many of the first limit bytes of a and b agree, byte for byte or ignoring case; eight
// bytes at a time, since byte equality is key equality (each byte has a key of its own).
std::size_t SameRun(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit,
                    bool folded) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        std::uint64_t wa = LoadWord(a + i);
        std::uint64_t wb = LoadWord(b + i);
        if (folded) {
            wa = FoldWord(wa);
            wb = FoldWord(wb);
        }
        if (wa != wb) {
            return i + FirstDifference(wa ^ wb);
        }
    }
    if (folded) {
        while (i < limit && FoldAsciiCase(a[i]) == FoldAsciiCase(b[i])) {
            ++i;
        }
    } else {
        while (i < limit && a[i] == b[i]) {
            ++i;
        }
    }
    return i;
}

// SameRun in chunks, counting the work, so that comparing huge lines stays abortable. Once the
// sort is to stop it returns early with a shorter run; callers then stop too.
std::size_t SharedRun(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit, bool folded,
                      TStopPoll& poll) noexcept {
    std::size_t done = 0;
    for (;;) {
        const std::size_t part = std::min(limit - done, CompareChunk);
        const std::size_t same = SameRun(a + done, b + done, part, folded);
        done += same;
        if (poll.Spend(same + 1) || same < part || done == limit) {
            return done;
        }
    }
}

// The first n bytes of a word, in memory order (n <= 8).
constexpr std::uint64_t LeadingBytes(std::size_t n) noexcept {
    if (n >= 8) {
        return ~std::uint64_t{0};
    }
    if constexpr (std::endian::native == std::endian::little) {
        return (std::uint64_t{1} << (8 * n)) - 1;
    } else {
        return ~(~std::uint64_t{0} >> (8 * n));
    }
}

// Where two lines held in their records first differ within their first `to` bytes (to <= 15),
// or `to`: two words each, no loop. The bytes before the place compared from are known to
// agree, so comparing them again changes nothing.
std::size_t InlineMismatch(const std::uint8_t* a, const std::uint8_t* b, std::size_t to,
                           bool folded) noexcept {
    std::uint64_t a0 = LoadWord(a);
    std::uint64_t b0 = LoadWord(b);
    if (folded) {
        a0 = FoldWord(a0);
        b0 = FoldWord(b0);
    }
    const std::uint64_t low = (a0 ^ b0) & LeadingBytes(to);
    if (low != 0) {
        return FirstDifference(low);
    }
    if (to <= 8) {
        return to;
    }
    std::uint64_t a1 = LoadWord(a + 8);
    std::uint64_t b1 = LoadWord(b + 8);
    if (folded) {
        a1 = FoldWord(a1);
        b1 = FoldWord(b1);
    }
    const std::uint64_t high = (a1 ^ b1) & LeadingBytes(to - 8);
    return high != 0 ? 8 + FirstDifference(high) : to;
}

// Mismatch for lines of which one at least is long.
std::size_t LongMismatch(const TLineRecord& a, const TLineRecord& b, std::size_t from,
                         std::size_t to, bool folded, TStopPoll& poll) noexcept {
    if (from < TLineRecord::LongPrefix) {
        // The records hold these bytes themselves: the text is touched only past them.
        const std::size_t head = std::min(to, TLineRecord::LongPrefix);
        const std::size_t at =
            from + SameRun(a.Head() + from, b.Head() + from, head - from, folded);
        if (at < head || head == to) {
            return at;
        }
        from = head;
    }
    return from + SharedRun(a.Data() + from, b.Data() + from, to - from, folded, poll);
}

// The first index from `from` to `to` at which the lines differ (byte for byte or ignoring
// case), or `to`. Both lines hold at least `to` bytes and agree before `from`.
inline std::size_t Mismatch(const TLineRecord& a, const TLineRecord& b, std::size_t from,
                            std::size_t to, bool folded, TStopPoll& poll) noexcept {
    if (a.IsInline() && b.IsInline()) {
        return InlineMismatch(a.Data(), b.Data(), to, folded);
    }
    return LongMismatch(a, b, from, to, folded, poll);
}

// A range of records still to be sorted, and what is known about it: all its lines agree
// (under the task's keys) before Depth and are byte for byte the same before ExactDepth.
// Runs that ignore case sort by the folded keys first; the lines a folded task finds equal are
// then ordered by a task of their own on the exact keys, starting at ExactDepth: the bytes
// before it are known to be the same, so no tie is broken from byte 0.
struct TTask {
    TLineRecord* First;
    TLineRecord* Last;
    std::size_t Depth;
    std::size_t ExactDepth;
    bool Folded;

    std::size_t Size() const noexcept { return static_cast<std::size_t>(Last - First); }
};

class TKeyTables {
public:
    TKeyTables() : FExact(ByteOrderKeys()), FFolded(FoldedByteOrderKeys()) {
        for (unsigned byte = 'A'; byte <= 'Z'; ++byte) {
            FLetterBucket[FFolded[byte] + 1u] = true;
        }
    }

    const TKeys& For(const TTask& task) const noexcept { return task.Folded ? FFolded : FExact; }
    const TKeys& Exact() const noexcept { return FExact; }
    // True for the folded buckets that hold both spellings of a letter.
    bool IsLetterBucket(std::size_t bucket) const noexcept { return FLetterBucket[bucket]; }

private:
    const TKeys& FExact;
    const TKeys& FFolded;
    std::array<bool, 257> FLetterBucket{};
};

unsigned BucketOf(const TLineRecord& record, std::size_t depth, const TKeys& keys) noexcept {
    const int byte = record.ByteOrEnd(depth);
    return byte < 0 ? 0u : keys[static_cast<std::uint8_t>(byte)] + 1u;
}

// The order of two lines of the task, from where the task knows them to agree.
int CompareInTask(const TLineRecord& a, const TLineRecord& b, const TTask& task,
                  const TKeyTables& keys, TStopPoll& poll) noexcept {
    const std::size_t na = a.Size();
    const std::size_t nb = b.Size();
    const std::size_t common = std::min(na, nb);
    const TKeys& order = keys.For(task);
    // In a small bucket the lines mostly differ at its depth already.
    if (task.Depth < common) {
        const std::uint8_t ka = order[a.ByteAt(task.Depth)];
        const std::uint8_t kb = order[b.ByteAt(task.Depth)];
        if (ka != kb) {
            return ka < kb ? -1 : 1;
        }
    }
    const std::size_t at = Mismatch(a, b, task.Depth, common, task.Folded, poll);
    if (at < common) {
        return order[a.ByteAt(at)] < order[b.ByteAt(at)] ? -1 : 1;
    }
    if (na != nb) {
        return na < nb ? -1 : 1;
    }
    if (!task.Folded) {
        return 0;
    }
    const std::size_t exactAt = Mismatch(a, b, task.ExactDepth, na, false, poll);
    if (exactAt == na) {
        return 0;
    }
    return keys.Exact()[a.ByteAt(exactAt)] < keys.Exact()[b.ByteAt(exactAt)] ? -1 : 1;
}

// Moves the task past the bytes that all its lines share: each line is compared with the
// first a word at a time, so a shared prefix costs one look at each line instead of one pass
// over the bucket per byte. When the task's lines are so far byte for byte the same, the exact
// depth moves along as far as they stay so. Stops at the end of the shortest line.
void SkipSharedPrefix(TTask& task, TStopPoll& poll) noexcept {
    const TLineRecord& first = *task.First;
    std::size_t end = first.Size(); // the lines agree under the task's keys before end
    // and are byte for byte the same before exactEnd
    std::size_t exactEnd = task.Folded && task.ExactDepth == task.Depth ? end : task.Depth;
    for (const TLineRecord* r = task.First + 1; r < task.Last && end > task.Depth; ++r) {
        end = std::min(end, r->Size());
        std::size_t known = task.Depth; // this line agrees with the first before known
        if (exactEnd > task.Depth) {
            // Lines the same byte for byte agree ignoring case too.
            exactEnd = Mismatch(first, *r, task.Depth, std::min(exactEnd, end), false, poll);
            known = exactEnd;
        }
        if (known < end) {
            end = Mismatch(first, *r, known, end, task.Folded, poll);
        }
        if (poll.Spend(RecordUnits)) {
            return;
        }
    }
    if (task.Folded) {
        if (task.ExactDepth == task.Depth) {
            task.ExactDepth = std::min(exactEnd, end);
        }
        task.Depth = end;
    } else {
        task.Depth = end;
        task.ExactDepth = end;
    }
}

// True when both lines go on past the task's depth with the same byte under its keys.
bool SameByteAtDepth(const TLineRecord& a, const TLineRecord& b, const TTask& task) noexcept {
    const int byteA = a.ByteOrEnd(task.Depth);
    const int byteB = b.ByteOrEnd(task.Depth);
    if (byteA < 0 || byteB < 0) {
        return false;
    }
    return task.Folded ? FoldAsciiCase(static_cast<std::uint8_t>(byteA)) ==
                             FoldAsciiCase(static_cast<std::uint8_t>(byteB))
                       : byteA == byteB;
}

void InsertionSort(const TTask& task, const TKeyTables& keys, TStopPoll& poll) noexcept {
    for (TLineRecord* i = task.First + 1; i < task.Last; ++i) {
        const TLineRecord item = *i;
        TLineRecord* j = i;
        while (j > task.First && CompareInTask(item, *(j - 1), task, keys, poll) < 0) {
            *j = *(j - 1);
            --j;
        }
        *j = item;
        if (poll.Stopped()) {
            return;
        }
    }
}

// The bucket of each record of a task, noted while counting where finding it again would mean
// reading the text of a long line once more (past the bytes its record holds): the pass that
// moves the records then reads the notes, which travel with them, instead of the text. They are
// a saving, not a need: where the system has no memory for them (a run held below its budget
// spills because memory ran out), the bucket is found again instead.
class TBucketNotes {
public:
    bool Wanted(const TTask& task) const noexcept { return task.Depth >= TLineRecord::LongPrefix; }
    std::uint16_t* For(const TTask& task) noexcept {
        if (!Wanted(task)) {
            return nullptr;
        }
        if (FNotes.size() < task.Size()) {
            try {
                FNotes.resize(task.Size());
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return FNotes.data();
    }

private:
    std::vector<std::uint16_t> FNotes;
};

// Counts the task's records per bucket of their byte at the task's depth, noting each bucket
// when notes are given; false when stopped.
bool CountBuckets(const TTask& task, const TKeys& keys, TCounts& count, std::uint16_t* notes,
                  TStopPoll& poll) noexcept {
    count.fill(0);
    for (const TLineRecord* r = task.First; r < task.Last;) {
        const TLineRecord* const stop =
            r + std::min<std::size_t>(static_cast<std::size_t>(task.Last - r), PassSlice);
        const auto visited = static_cast<std::size_t>(stop - r);
        for (; r < stop; ++r) {
            const unsigned bucket = BucketOf(*r, task.Depth, keys);
            ++count[bucket];
            if (notes != nullptr) {
                notes[r - task.First] = static_cast<std::uint16_t>(bucket);
            }
        }
        if (poll.Spend(visited * RecordUnits)) {
            return false;
        }
    }
    return true;
}

// Moves every record into its bucket (and its note along with it, when there are notes);
// false when stopped, with the records in some order. Each round visits the unsorted part of
// every bucket and swaps each record there straight to the next free place of its own bucket;
// the swaps of one round do not depend on each other, so the processor overlaps their cache
// misses, where the classic cycle-following loop waits for each in turn. Every swap puts at
// least one record in place, so the rounds end.
bool Distribute(const TTask& task, const TKeys& keys, const TCounts& count, std::uint16_t* notes,
                TStopPoll& poll) noexcept {
    std::array<TLineRecord*, 257> next{};
    std::array<TLineRecord*, 257> end{};
    std::array<std::uint16_t, 257> open{};
    std::size_t openCount = 0;
    TLineRecord* start = task.First;
    for (std::size_t b = 0; b < count.size(); ++b) {
        next[b] = start;
        start += count[b];
        end[b] = start;
        if (count[b] != 0) {
            open[openCount++] = static_cast<std::uint16_t>(b);
        }
    }
    const auto moveToBucket = [&](TLineRecord* r) {
        if (notes == nullptr) {
            std::swap(*r, *next[BucketOf(*r, task.Depth, keys)]++);
            return;
        }
        std::uint16_t& note = notes[r - task.First];
        TLineRecord* const to = next[note]++;
        std::swap(*r, *to);
        std::swap(note, notes[to - task.First]);
    };
    while (openCount > 0) {
        for (std::size_t i = 0; i < openCount; ++i) {
            TLineRecord* r = next[open[i]];
            TLineRecord* const last = end[open[i]];
            while (r < last) {
                TLineRecord* const stop =
                    r + std::min<std::size_t>(static_cast<std::size_t>(last - r), PassSlice);
                const auto visited = static_cast<std::size_t>(stop - r);
                for (; r < stop; ++r) {
                    moveToBucket(r);
                }
                if (poll.Spend(visited * RecordUnits)) {
                    return false;
                }
            }
        }
        openCount = static_cast<std::size_t>(
            std::remove_if(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(openCount),
                           [&](std::uint16_t b) { return next[b] == end[b]; }) -
            open.begin());
    }
    return true;
}

class TRadixSorter {
public:
    TRadixSorter(const TKeyTables& keys, const std::atomic<bool>& aborted)
        : FKeys(keys), FAborted(aborted) {}

    // Sorts with up to the given number of threads, or fewer when the system makes no more. A
    // failure on any of them (memory for the work lists) stops them all and is raised here.
    // True when the sort ran to its end.
    bool Run(TTask root, unsigned threads) {
        FShared.push_back(root);
        std::vector<std::thread> helpers;
        helpers.reserve(threads);
        try {
            for (unsigned i = 1; i < threads; ++i) {
                helpers.emplace_back([this] { Work(); });
            }
        } catch (const std::system_error&) {
            // The threads there share the work.
        }
        Work();
        for (auto& helper : helpers) {
            helper.join();
        }
        if (FFailure) {
            std::rethrow_exception(FFailure);
        }
        return !FCut.load(std::memory_order_relaxed);
    }

private:
    void Work() noexcept {
        TStopPoll poll(FAborted, FFailed);
        TBucketNotes notes;
        std::vector<TTask> local;
        for (;;) {
            TTask task{};
            {
                std::unique_lock lock(FLock);
                FChanged.wait(lock, [this] { return !FShared.empty() || FBusy == 0; });
                if (FShared.empty()) {
                    return;
                }
                task = FShared.back();
                FShared.pop_back();
                ++FBusy;
            }
            try {
                local.push_back(task);
                while (!local.empty() && !poll.Check()) {
                    const TTask next = local.back();
                    local.pop_back();
                    SortTask(next, local, notes, poll);
                }
            } catch (...) {
                const std::lock_guard lock(FLock);
                if (!FFailure) {
                    FFailure = std::current_exception();
                }
                FFailed.store(true, std::memory_order_relaxed);
            }
            if (poll.Stopped()) {
                FCut.store(true, std::memory_order_relaxed);
            }
            local.clear();
            {
                const std::lock_guard lock(FLock);
                --FBusy;
            }
            FChanged.notify_all();
        }
    }

    void SortTask(TTask task, std::vector<TTask>& local, TBucketNotes& notes, TStopPoll& poll) {
        if (task.Size() <= InsertionLimit) {
            // Most small buckets have no shared prefix at all: one look at two lines tells.
            if (SameByteAtDepth(task.First[0], task.First[1], task)) {
                SkipSharedPrefix(task, poll);
            }
            InsertionSort(task, FKeys, poll);
            return;
        }
        SkipSharedPrefix(task, poll);
        if (poll.Stopped()) {
            return;
        }
        const TKeys& keys = FKeys.For(task);
        TCounts count{};
        std::uint16_t* const bucketNotes = notes.For(task);
        if (!CountBuckets(task, keys, count, bucketNotes, poll)) {
            return;
        }
        // The shared prefix ends where a line ends or two lines differ, so unless every line
        // ended here the records fall into more than one bucket.
        if (count[0] == task.Size()) {
            PushEqualLines(task, task.First, task.Last, local);
            return;
        }
        if (!Distribute(task, keys, count, bucketNotes, poll)) {
            return;
        }
        TLineRecord* first = task.First;
        for (std::size_t b = 0; b < count.size(); ++b) {
            TLineRecord* const last = first + count[b];
            if (b == 0) {
                PushEqualLines(task, first, last, local);
            } else {
                PushBucket(task, b, first, last, local);
            }
            first = last;
        }
    }

    // Lines that all end at the task's depth are equal under its keys. In a run that ignores
    // case they still go into code-unit order, from where they stop being the same byte for
    // byte.
    void PushEqualLines(const TTask& task, TLineRecord* first, TLineRecord* last,
                        std::vector<TTask>& local) {
        if (!task.Folded || last - first < 2 || task.ExactDepth == task.Depth) {
            return;
        }
        Push(TTask{first, last, task.ExactDepth, task.ExactDepth, false}, local);
    }

    void PushBucket(const TTask& task, std::size_t bucket, TLineRecord* first, TLineRecord* last,
                    std::vector<TTask>& local) {
        if (last - first < 2) {
            return;
        }
        const std::size_t depth = task.Depth + 1;
        // Only a letter's bucket can hold two spellings of the byte at the depth.
        const bool stillSame =
            task.ExactDepth == task.Depth && !(task.Folded && FKeys.IsLetterBucket(bucket));
        Push(TTask{first, last, depth, stillSame ? depth : task.ExactDepth, task.Folded}, local);
    }

    void Push(const TTask& task, std::vector<TTask>& local) {
        if (task.Size() >= SharedLimit) {
            {
                const std::lock_guard lock(FLock);
                FShared.push_back(task);
            }
            FChanged.notify_one();
        } else {
            local.push_back(task);
        }
    }

    const TKeyTables& FKeys;
    const std::atomic<bool>& FAborted;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TTask> FShared;
    unsigned FBusy = 0;
    std::atomic<bool> FFailed{false};
    std::atomic<bool> FCut{false}; // a thread stopped with work left
    std::exception_ptr FFailure;
};

const TKeyTables& KeyTables() {
    static const TKeyTables tables;
    return tables;
}

} // namespace

int CompareLineRecords(const TLineRecord& a, const TLineRecord& b, bool caseSensitive) noexcept {
    const std::atomic<bool> never{false};
    TStopPoll poll(never, never);
    return CompareInTask(a, b, TTask{nullptr, nullptr, 0, 0, !caseSensitive}, KeyTables(), poll);
}

bool SortLineRecords(std::span<TLineRecord> records, bool caseSensitive,
                     const std::atomic<bool>& aborted, unsigned threads) {
    if (aborted.load(std::memory_order_relaxed)) {
        return false;
    }
    if (records.size() < 2) {
        return true;
    }
    TRadixSorter sorter(KeyTables(), aborted);
    return sorter.Run(TTask{records.data(), records.data() + records.size(), 0, 0, !caseSensitive},
                      std::max(1u, threads));
}
