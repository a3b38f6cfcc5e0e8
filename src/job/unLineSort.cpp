#include "unLineSort.h"

#include "../textlines/unCodePage.h"
#include "unLineWords.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using TKeys = std::array<std::uint8_t, 256>;
// Records per bucket: bucket 0 holds the lines that end at the depth, bucket k + 1 those whose
// byte there has the key k.
using TCounts = std::array<std::size_t, 257>;

// How often the keys of a task are gathered again further on where its lines share all the
// bytes the keys hold, before the rest of the prefix they share is found on the text.
constexpr int RegatherLimit = 1;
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

constexpr std::uint64_t FoldWord(std::uint64_t word) noexcept {
    return FoldAsciiCaseWord(word);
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
            return i + FirstDifferingByte(wa ^ wb);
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

// The byte at index (< 8) of a word, in memory order.
constexpr std::uint8_t ByteOfWord(std::uint64_t word, std::size_t index) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::uint8_t>(word >> (8 * index));
    } else {
        return static_cast<std::uint8_t>(word >> (56 - 8 * index));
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
        return FirstDifferingByte(low);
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
    return high != 0 ? 8 + FirstDifferingByte(high) : to;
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
//
// A task may also own keys: Keys[i] holds the line First[i]'s bytes from KeyDepth on, eight of
// them in memory order with 0 past the line's end, so that up to eight levels of the task and its
// buckets are counted, moved and compared without reading the text of a long line again. The
// keys travel with the records; a bucket owns the keys of its records. Keys that lie behind the
// task's depth, or were never gathered, are stale (KeyDepth is NoKeys); the task still owns
// their room, to gather them again in place.
struct TTask {
    static constexpr std::size_t NoKeys = ~std::size_t{0};

    TLineRecord* First;
    TLineRecord* Last;
    std::size_t Depth;
    std::size_t ExactDepth;
    bool Folded;
    std::uint64_t* Keys = nullptr;
    std::size_t KeyDepth = NoKeys;

    std::size_t Size() const noexcept { return static_cast<std::size_t>(Last - First); }
    // True when the keys hold the byte at the task's depth.
    bool HasKeys() const noexcept {
        return Keys != nullptr && KeyDepth <= Depth && Depth < KeyDepth + sizeof(std::uint64_t);
    }
    // The part of the task from first to last, at depth, owning its keys.
    TTask Part(TLineRecord* first, TLineRecord* last, std::size_t depth,
               std::size_t exactDepth) const noexcept {
        return {first,      last,   depth,
                exactDepth, Folded, Keys == nullptr ? nullptr : Keys + (first - First),
                KeyDepth};
    }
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

// The bucket of a line of a task with keys, from its key (the line's own record tells its
// length).
unsigned KeyBucketOf(const TLineRecord& record, std::uint64_t key, const TTask& task,
                     const TKeys& keys) noexcept {
    return task.Depth < record.Size() ? keys[ByteOfWord(key, task.Depth - task.KeyDepth)] + 1u : 0u;
}

// Eight bytes of the line from `from` on, in memory order, with 0 past its end.
std::uint64_t KeyWord(const TLineRecord& record, std::size_t from) noexcept {
    const std::size_t size = record.Size();
    if (from >= size) {
        return 0;
    }
    const std::uint8_t* const bytes = record.Data() + from;
    if (size - from >= sizeof(std::uint64_t)) {
        return LoadWord(bytes);
    }
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, size - from);
    return word;
}

// Where two keys of a task first differ from `from` up to `to` (both inside the keys' window),
// byte for byte or ignoring case; `to` when they agree.
std::size_t KeyMismatch(std::uint64_t a, std::uint64_t b, std::size_t from, std::size_t to,
                        std::size_t keyDepth, bool folded) noexcept {
    if (folded) {
        a = FoldWord(a);
        b = FoldWord(b);
    }
    const std::uint64_t difference =
        (a ^ b) & ~LeadingBytes(from - keyDepth) & LeadingBytes(to - keyDepth);
    return difference != 0 ? keyDepth + FirstDifferingByte(difference) : to;
}

// The keys of two lines, for a comparison inside a task that has them.
struct TKeyPair {
    std::uint64_t A;
    std::uint64_t B;
};

// The order of two lines of the task, from where the task knows them to agree. With keys, the
// bytes in their window are compared without the text.
int CompareInTask(const TLineRecord& a, const TLineRecord& b, const TTask& task,
                  const TKeyTables& keys, TStopPoll& poll,
                  const TKeyPair* pair = nullptr) noexcept {
    const std::size_t na = a.Size();
    const std::size_t nb = b.Size();
    const std::size_t common = std::min(na, nb);
    const TKeys& order = keys.For(task);
    std::size_t from = task.Depth;
    if (pair != nullptr) {
        const std::size_t to = std::min(common, task.KeyDepth + sizeof(std::uint64_t));
        if (from < to) {
            const std::size_t at =
                KeyMismatch(pair->A, pair->B, from, to, task.KeyDepth, task.Folded);
            if (at < to) {
                const std::size_t index = at - task.KeyDepth;
                return order[ByteOfWord(pair->A, index)] < order[ByteOfWord(pair->B, index)] ? -1
                                                                                             : 1;
            }
            from = to;
        }
    } else if (task.Depth < common) {
        // In a small bucket the lines mostly differ at its depth already.
        const std::uint8_t ka = order[a.ByteAt(task.Depth)];
        const std::uint8_t kb = order[b.ByteAt(task.Depth)];
        if (ka != kb) {
            return ka < kb ? -1 : 1;
        }
    }
    const std::size_t at = from < common ? Mismatch(a, b, from, common, task.Folded, poll) : common;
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
    FetchFirst(task.First + 1, task.Last, task.Depth);
    for (const TLineRecord* r = task.First + 1; r < task.Last && end > task.Depth; ++r) {
        FetchAheadOf(r, task.Last, task.Depth);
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

// SkipSharedPrefix on the task's keys, which must hold the byte at its depth. False when every
// line goes on, the same, to the end of the keys' window: the task's depth is then that end,
// and only the text can tell how much further the lines agree.
bool SkipSharedPrefixInKeys(TTask& task, TStopPoll& poll) noexcept {
    const std::size_t windowEnd = task.KeyDepth + sizeof(std::uint64_t);
    const std::uint64_t firstKey = task.Keys[0];
    std::size_t end = std::min(task.First->Size(), windowEnd);
    std::size_t exactEnd = task.Folded && task.ExactDepth == task.Depth ? end : task.Depth;
    const std::size_t size = task.Size();
    for (std::size_t i = 1; i < size && end > task.Depth; ++i) {
        end = std::min(end, task.First[i].Size());
        if (exactEnd > task.Depth) {
            exactEnd = KeyMismatch(firstKey, task.Keys[i], task.Depth, std::min(exactEnd, end),
                                   task.KeyDepth, false);
        }
        end = KeyMismatch(firstKey, task.Keys[i], task.Depth, end, task.KeyDepth, task.Folded);
        if (i % PassSlice == 0 && poll.Spend(PassSlice * RecordUnits)) {
            return true;
        }
    }
    if (task.Folded && task.ExactDepth == task.Depth) {
        task.ExactDepth = std::min(exactEnd, end);
    } else if (!task.Folded) {
        task.ExactDepth = end;
    }
    task.Depth = end;
    return end < windowEnd;
}

// True when both lines go on past the task's depth with the same byte under its keys.
bool SameByteAtDepth(const TTask& task) noexcept {
    const TLineRecord& a = task.First[0];
    const TLineRecord& b = task.First[1];
    if (task.Depth >= a.Size() || task.Depth >= b.Size()) {
        return false;
    }
    if (task.HasKeys()) {
        return KeyMismatch(task.Keys[0], task.Keys[1], task.Depth, task.Depth + 1, task.KeyDepth,
                           task.Folded) > task.Depth;
    }
    const std::uint8_t byteA = a.ByteAt(task.Depth);
    const std::uint8_t byteB = b.ByteAt(task.Depth);
    return task.Folded ? FoldAsciiCase(byteA) == FoldAsciiCase(byteB) : byteA == byteB;
}

// Gathers the keys of the task's lines at its depth into the room the task owns.
void FillKeys(TTask& task, TStopPoll& poll) noexcept {
    const std::size_t size = task.Size();
    FetchFirst(task.First, task.Last, task.Depth);
    for (std::size_t i = 0; i < size;) {
        const std::size_t stop = std::min(size, i + PassSlice);
        const std::size_t visited = stop - i;
        for (; i < stop; ++i) {
            FetchAheadOf(task.First + i, task.Last, task.Depth);
            task.Keys[i] = KeyWord(task.First[i], task.Depth);
        }
        if (poll.Spend(visited * RecordUnits)) {
            return;
        }
    }
    task.KeyDepth = task.Depth;
}

// Moves the task past the bytes that all its lines share, on its keys while they hold them and
// on the text beyond. Lines that go on the same past the keys' window mostly part soon after it
// (a word they share): the keys are gathered once more there before the text is compared line by
// line, which costs a look at each line's text for the rest of the shared part.
void PassSharedPrefix(TTask& task, TStopPoll& poll) noexcept {
    if (task.HasKeys()) {
        for (int gathered = 0;; ++gathered) {
            if (SkipSharedPrefixInKeys(task, poll) || poll.Stopped()) {
                return;
            }
            if (gathered == RegatherLimit) {
                break;
            }
            FillKeys(task, poll);
            if (poll.Stopped()) {
                return;
            }
        }
    }
    SkipSharedPrefix(task, poll);
}

// Most buckets of a word list are small and hold no keys: their insertion sort compares the
// records alone, with no look for keys in its inner loop.
void InsertionSortRecords(const TTask& task, const TKeyTables& keys, TStopPoll& poll) noexcept {
    for (TLineRecord* i = task.First + 1; i < task.Last; ++i) {
        const TLineRecord item = *i;
        TLineRecord* j = i;
        for (; j > task.First && CompareInTask(item, *(j - 1), task, keys, poll) < 0; --j) {
            *j = *(j - 1);
        }
        *j = item;
        if (poll.Stopped()) {
            return;
        }
    }
}

// The keys move with their records.
void InsertionSortKeyed(const TTask& task, const TKeyTables& keys, TStopPoll& poll) noexcept {
    std::uint64_t* const lineKeys = task.Keys;
    const std::size_t size = task.Size();
    for (std::size_t i = 1; i < size; ++i) {
        const TLineRecord item = task.First[i];
        const std::uint64_t itemKey = lineKeys[i];
        std::size_t j = i;
        for (; j > 0; --j) {
            const TKeyPair pair{itemKey, lineKeys[j - 1]};
            if (CompareInTask(item, task.First[j - 1], task, keys, poll, &pair) >= 0) {
                break;
            }
            task.First[j] = task.First[j - 1];
            lineKeys[j] = lineKeys[j - 1];
        }
        task.First[j] = item;
        lineKeys[j] = itemKey;
        if (poll.Stopped()) {
            return;
        }
    }
}

void InsertionSort(const TTask& task, const TKeyTables& keys, TStopPoll& poll) noexcept {
    if (task.HasKeys()) {
        InsertionSortKeyed(task, keys, poll);
    } else {
        InsertionSortRecords(task, keys, poll);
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

// The room for the keys of one sort thread. The thread gathers keys for a task that owns none,
// and its buckets then share that room, each its own part; they are all sorted before the thread
// takes another task that owns no keys (it goes depth first, and a bucket it hands to another
// thread leaves its keys behind), so the room is then free again. A task too large for the room
// goes on without keys; its buckets get keys of their own. Keys are a saving too: where the
// system has no memory for them (a limit on the address space that the threads' own rooms
// exhaust), the task goes on without them.
class TKeyRoom {
public:
    static constexpr std::size_t MaxKeys = std::size_t{1} << 21;

    std::uint64_t* Take(std::size_t count) {
        if (count > MaxKeys) {
            return nullptr;
        }
        if (FKeys.size() < count) {
            try {
                FKeys.resize(count);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return FKeys.data();
    }

private:
    std::vector<std::uint64_t> FKeys;
};

// Gathers the keys of a task whose long lines would otherwise have their text read at every
// level: at least at the depth past the bytes their records hold, and with a long line among
// the ones looked at. A task that already owns room for keys gathers them there.
void GatherKeys(TTask& task, TKeyRoom& room, TStopPoll& poll) {
    if (task.HasKeys() || task.Depth < TLineRecord::LongPrefix) {
        return;
    }
    const std::size_t size = task.Size();
    if (task.First[0].IsInline() && task.First[size / 2].IsInline() &&
        task.First[size - 1].IsInline()) {
        return;
    }
    if (task.Keys == nullptr) {
        task.Keys = room.Take(size);
        if (task.Keys == nullptr) {
            return;
        }
    }
    FillKeys(task, poll);
}

// The ways a pass finds the bucket of the record at an index of the task, and what travels with
// a record when it moves: its line alone; the notes taken while counting; or the task's keys.
struct TLineBuckets {
    const TTask& Task;
    const TKeys& Keys;

    unsigned Of(std::size_t i) const noexcept { return BucketOf(Task.First[i], Task.Depth, Keys); }
    void Note(std::size_t, unsigned) const noexcept {}
    void Swap(std::size_t i, std::size_t j) const noexcept {
        std::swap(Task.First[i], Task.First[j]);
    }
};

struct TNotedBuckets {
    const TTask& Task;
    const TKeys& Keys;
    std::uint16_t* Notes;

    unsigned Of(std::size_t i) const noexcept { return Notes[i]; }
    unsigned Count(std::size_t i) const noexcept {
        FetchAheadOf(Task.First + i, Task.Last, Task.Depth);
        return BucketOf(Task.First[i], Task.Depth, Keys);
    }
    void Note(std::size_t i, unsigned bucket) const noexcept {
        Notes[i] = static_cast<std::uint16_t>(bucket);
    }
    void Swap(std::size_t i, std::size_t j) const noexcept {
        std::swap(Task.First[i], Task.First[j]);
        std::swap(Notes[i], Notes[j]);
    }
};

struct TKeyedBuckets {
    const TTask& Task;
    const TKeys& Keys;

    unsigned Of(std::size_t i) const noexcept {
        return KeyBucketOf(Task.First[i], Task.Keys[i], Task, Keys);
    }
    void Note(std::size_t, unsigned) const noexcept {}
    void Swap(std::size_t i, std::size_t j) const noexcept {
        std::swap(Task.First[i], Task.First[j]);
        std::swap(Task.Keys[i], Task.Keys[j]);
    }
};

// The bucket a counting pass finds: from the line itself where the bucketing keeps notes of it.
template <class TBuckets> unsigned CountedBucket(const TBuckets& buckets, std::size_t i) noexcept {
    if constexpr (std::is_same_v<TBuckets, TNotedBuckets>) {
        return buckets.Count(i);
    } else {
        return buckets.Of(i);
    }
}

// Counts the task's records per bucket of their byte at the task's depth, noting each bucket
// where the bucketing keeps notes; false when stopped.
template <class TBuckets>
bool CountBuckets(const TTask& task, const TBuckets& buckets, TCounts& count,
                  TStopPoll& poll) noexcept {
    count.fill(0);
    const std::size_t size = task.Size();
    if constexpr (std::is_same_v<TBuckets, TNotedBuckets>) {
        FetchFirst(task.First, task.Last, task.Depth);
    }
    for (std::size_t i = 0; i < size;) {
        const std::size_t stop = std::min(size, i + PassSlice);
        const std::size_t visited = stop - i;
        for (; i < stop; ++i) {
            const unsigned bucket = CountedBucket(buckets, i);
            ++count[bucket];
            buckets.Note(i, bucket);
        }
        if (poll.Spend(visited * RecordUnits)) {
            return false;
        }
    }
    return true;
}

// Moves every record into its bucket (and its note or key along with it); false when stopped,
// with the records in some order. Each round visits the unsorted part of every bucket and swaps
// each record there straight to the next free place of its own bucket; the swaps of one round
// do not depend on each other, so the processor overlaps their cache misses, where the classic
// cycle-following loop waits for each in turn. Every swap puts at least one record in place, so
// the rounds end.
template <class TBuckets>
bool Distribute(const TBuckets& buckets, const TCounts& count, TStopPoll& poll) noexcept {
    std::array<std::size_t, 257> next{};
    std::array<std::size_t, 257> end{};
    std::array<std::uint16_t, 257> open{};
    std::size_t openCount = 0;
    std::size_t start = 0;
    for (std::size_t b = 0; b < count.size(); ++b) {
        next[b] = start;
        start += count[b];
        end[b] = start;
        if (count[b] != 0) {
            open[openCount++] = static_cast<std::uint16_t>(b);
        }
    }
    while (openCount > 0) {
        for (std::size_t i = 0; i < openCount; ++i) {
            std::size_t r = next[open[i]];
            const std::size_t last = end[open[i]];
            while (r < last) {
                const std::size_t stop = r + std::min(last - r, PassSlice);
                const std::size_t visited = stop - r;
                for (; r < stop; ++r) {
                    buckets.Swap(r, next[buckets.Of(r)]++);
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

const TKeyTables& KeyTables() {
    static const TKeyTables tables;
    return tables;
}

// Tables up to this size are sorted on the caller's thread at once: starting threads would cost
// more than they save.
constexpr std::size_t ThreadedMinimum = SharedLimit;
// From this size on, the first pass over the table is shared among the sort's threads: alone,
// one thread would go over every record twice while the others wait.
constexpr std::size_t SharedTopMinimum = std::size_t{1} << 17;
// The top pass places records in rounds on all threads; the few left after them are placed by
// one thread, which always places them all.
constexpr int SharedRounds = 4;
constexpr std::size_t LastRoundMaximum = std::size_t{1} << 16;

using TBounds = std::array<std::size_t, 257>;

// Runs part(0) to part(parts - 1) at once, part 0 on the caller's thread, and waits for all of
// them; where the system starts no more threads, the caller runs the rest itself.
template <class TPart> void RunParts(unsigned parts, const TPart& part) {
    std::vector<std::thread> threads;
    unsigned started = 1;
    try {
        threads.reserve(parts - 1);
        for (; started < parts; ++started) {
            threads.emplace_back([&part, started] { part(started); });
        }
    } catch (const std::system_error&) {
        // The parts not started run here.
    } catch (const std::bad_alloc&) {
    }
    part(0);
    for (unsigned i = started; i < parts; ++i) {
        part(i);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// One thread's share of a round of the shared top pass: its own stripe of what is left of each
// bucket, from next[b] to end[b]. Every record met goes straight to the next free place of its
// bucket's stripe, and the record found there goes on the same way, until one belongs where the
// chain began or its bucket's stripe is full: then it is put down where the chain began, in place
// or not. So each record of the stripes ends up somewhere in them, and most in their bucket;
// the thread touches no record outside its stripes.
template <class TBucketOf>
bool PlaceInStripes(TLineRecord* base, TBounds& next, const TBounds& end, const TBucketOf& bucketOf,
                    TStopPoll& poll) noexcept {
    for (std::size_t b = 0; b < next.size(); ++b) {
        while (next[b] < end[b]) {
            const std::size_t stop = next[b] + std::min(end[b] - next[b], PassSlice);
            std::size_t moved = 0;
            for (std::size_t& head = next[b]; head < stop; ++moved) {
                TLineRecord moving = base[head];
                unsigned k = bucketOf(moving);
                while (k != b && next[k] < end[k]) {
                    std::swap(moving, base[next[k]++]);
                    k = bucketOf(moving);
                    ++moved;
                }
                base[head++] = moving;
            }
            if (poll.Spend(moved * RecordUnits)) {
                return false;
            }
        }
    }
    return true;
}

// Puts the records of one bucket's part that are of that bucket before those that are not, and
// tells how many are; none once stopped, with the part in some order.
template <class TBucketOf>
std::size_t GatherBucket(TLineRecord* first, TLineRecord* last, unsigned bucket,
                         const TBucketOf& bucketOf, TStopPoll& poll) noexcept {
    TLineRecord* low = first;
    TLineRecord* high = last;
    while (low < high) {
        std::size_t visited = 0;
        for (; low < high && visited < PassSlice; ++visited) {
            if (bucketOf(*low) == bucket) {
                ++low;
            } else if (bucketOf(*(high - 1)) != bucket) {
                --high;
            } else {
                std::swap(*low++, *--high);
            }
        }
        if (poll.Spend(visited * RecordUnits)) {
            return 0;
        }
    }
    return static_cast<std::size_t>(low - first);
}

// The top pass of a large table on several threads: the records are counted per bucket in
// stripes, one per thread, and then moved into their buckets in rounds. In each round every
// thread places records within its own stripe of what is left of every bucket; then each
// bucket's part is put in order, its own records first, and only the rest is left for the next
// round; a last round on one thread places what is left after a few. Returns the counts; false
// when stopped, with the records in some order.
template <class TBucketOf>
bool SplitTopOnThreads(TLineRecord* base, std::size_t size, unsigned threads,
                       const TBucketOf& bucketOf, TCounts& count, const std::atomic<bool>& aborted,
                       std::atomic<bool>& failed) {
    std::vector<TCounts> counts(threads);
    std::atomic<bool> stopped{false};
    RunParts(threads, [&](unsigned part) {
        TStopPoll poll(aborted, failed);
        TCounts& mine = counts[part];
        mine.fill(0);
        const std::size_t from = size * part / threads;
        const std::size_t to = size * (part + 1) / threads;
        for (std::size_t i = from; i < to; ++i) {
            ++mine[bucketOf(base[i])];
            if ((i - from) % PassSlice == PassSlice - 1 && poll.Spend(PassSlice * RecordUnits)) {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    count.fill(0);
    for (const TCounts& part : counts) {
        for (std::size_t b = 0; b < count.size(); ++b) {
            count[b] += part[b];
        }
    }
    TBounds left{}; // what is left of each bucket: from left[b] to its end
    TBounds end{};
    for (std::size_t b = 0, at = 0; b < count.size(); ++b) {
        left[b] = at;
        at += count[b];
        end[b] = at;
    }
    for (int round = 0; !stopped.load(std::memory_order_relaxed); ++round) {
        std::size_t remaining = 0;
        for (std::size_t b = 0; b < count.size(); ++b) {
            remaining += end[b] - left[b];
        }
        if (remaining == 0) {
            return true;
        }
        const unsigned stripes =
            round >= SharedRounds || remaining <= LastRoundMaximum ? 1 : threads;
        RunParts(stripes, [&](unsigned stripe) {
            TBounds next{};
            TBounds stripeEnd{};
            for (std::size_t b = 0; b < count.size(); ++b) {
                const std::size_t length = end[b] - left[b];
                next[b] = left[b] + length * stripe / stripes;
                stripeEnd[b] = left[b] + length * (stripe + 1) / stripes;
            }
            TStopPoll poll(aborted, failed);
            if (!PlaceInStripes(base, next, stripeEnd, bucketOf, poll)) {
                stopped.store(true, std::memory_order_relaxed);
            }
        });
        if (stopped.load(std::memory_order_relaxed)) {
            break;
        }
        // Each thread takes every stripes-th bucket; the buckets' parts do not overlap.
        RunParts(stripes, [&](unsigned stripe) {
            TStopPoll poll(aborted, failed);
            for (std::size_t b = stripe; b < count.size() && !poll.Stopped(); b += stripes) {
                left[b] += GatherBucket(base + left[b], base + end[b], static_cast<unsigned>(b),
                                        bucketOf, poll);
            }
            if (poll.Stopped()) {
                stopped.store(true, std::memory_order_relaxed);
            }
        });
    }
    return false;
}

} // namespace

// The sort's threads share their work through a list of large buckets and keep the rest on
// lists of their own, which they work through depth first and from the front of the table on:
// so what lies before every bucket that a thread holds or the shared list holds is in its final
// place, and that front moves on while the sort goes on.
class TLineSorting::TSorter {
public:
    TSorter(std::span<TLineRecord> records, bool caseSensitive, const std::atomic<bool>& aborted,
            unsigned threads, std::size_t sharedPrefix, unsigned topThreads)
        : FKeys(KeyTables()), FAborted(aborted), FBase(records.data()), FCount(records.size()),
          FHoldings(std::make_unique<THolding[]>(std::max(1u, threads))) {
        if (FAborted.load(std::memory_order_relaxed)) {
            FCut.store(true);
            return;
        }
        if (FCount < 2) {
            return;
        }
        // Bytes that are the same in every line are the same ignoring case too.
        const TTask top{FBase, FBase + FCount, sharedPrefix, sharedPrefix, !caseSensitive};
        if (threads > 0 && topThreads == 0) {
            topThreads = threads;
        }
        if (FCount >= SharedTopMinimum && topThreads > 1) {
            if (!SplitTop(top, topThreads)) {
                FCut.store(true);
                return;
            }
        } else {
            FShared.push_back(top);
        }
        if (FCount >= ThreadedMinimum && threads > 0) {
            StartThreads(threads);
        }
        if (FThreads.empty()) {
            FRunning = 1;
            Work(FHoldings[0]);
        }
    }

    ~TSorter() {
        // A sort nobody waits for any more stops at once.
        FFailed.store(true, std::memory_order_relaxed);
        Join();
    }

    TSorter(const TSorter&) = delete;
    TSorter& operator=(const TSorter&) = delete;

    std::size_t SortedFront(std::size_t known) {
        std::unique_lock lock(FLock);
        for (;;) {
            std::size_t front = FCount;
            for (const TTask& task : FShared) {
                front = std::min(front, static_cast<std::size_t>(task.First - FBase));
            }
            for (std::size_t i = 0; i < FThreadCount; ++i) {
                front = std::min(front, FHoldings[i].First.load(std::memory_order_acquire));
            }
            // After a stop the records are in no order: none counts as sorted beyond what was.
            if (FCut.load(std::memory_order_acquire) || FFailed.load(std::memory_order_acquire)) {
                return std::min(front, known);
            }
            if (front > known || FRunning == 0) {
                return front;
            }
            // The threads tell when they end or finish a shared bucket; in between, the front is
            // looked at again every moment.
            FFrontMoved.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    bool Finish() {
        Join();
        if (FFailure) {
            std::rethrow_exception(FFailure);
        }
        return !FCut.load(std::memory_order_relaxed);
    }

private:
    static constexpr std::size_t Idle = ~std::size_t{0};

    // Where the bucket a thread works on begins (so everything it still holds lies from there
    // on), or Idle; on a cache line of its own, as each thread moves it at every bucket.
    struct alignas(64) THolding {
        std::atomic<std::size_t> First{Idle};
    };

    // The top pass on the given number of threads, for a task whose lines part within the bytes
    // their records hold (the buckets are told without their text): its buckets go to the
    // shared list. Any other task goes there whole. False when stopped.
    bool SplitTop(TTask task, unsigned threads) {
        TStopPoll poll(FAborted, FFailed);
        PassSharedPrefix(task, poll);
        if (poll.Stopped()) {
            return false;
        }
        if (task.Depth >= TLineRecord::LongPrefix) {
            FShared.push_back(task);
            return true;
        }
        const TKeys& keys = FKeys.For(task);
        const auto bucketOf = [&keys, depth = task.Depth](const TLineRecord& record) {
            return BucketOf(record, depth, keys);
        };
        TCounts count{};
        if (!SplitTopOnThreads(task.First, task.Size(), threads, bucketOf, count, FAborted,
                               FFailed)) {
            return false;
        }
        std::vector<TTask> buckets;
        TLineRecord* first = task.First;
        for (std::size_t b = 0; b < count.size(); ++b) {
            TLineRecord* const last = first + count[b];
            if (b == 0) {
                PushEqualLines(task, first, last, buckets);
            } else {
                PushBucket(task, b, first, last, buckets);
            }
            first = last;
        }
        // The tasks pushed went to the shared list or, if small, onto buckets: all go there.
        const std::lock_guard lock(FLock);
        FShared.insert(FShared.end(), buckets.begin(), buckets.end());
        return true;
    }

    // Starts up to the given number of threads, or fewer when the system makes no more.
    void StartThreads(unsigned threads) {
        FThreads.reserve(threads);
        FThreadCount = threads;
        try {
            for (unsigned i = 0; i < threads; ++i) {
                const std::lock_guard lock(FLock);
                FThreads.emplace_back([this, i] { Work(FHoldings[i]); });
                ++FRunning;
            }
        } catch (const std::system_error&) {
            // The threads there share the work.
        }
    }

    void Join() noexcept {
        FChanged.notify_all();
        for (auto& thread : FThreads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // Takes the shared bucket nearest the front of the table.
    TTask TakeShared() {
        const auto nearest =
            std::min_element(FShared.begin(), FShared.end(),
                             [](const TTask& a, const TTask& b) { return a.First < b.First; });
        const TTask task = *nearest;
        FShared.erase(nearest);
        return task;
    }

    void Work(THolding& holding) noexcept {
        TStopPoll poll(FAborted, FFailed);
        TScratch scratch;
        std::vector<TTask> local;
        for (;;) {
            TTask task{};
            {
                std::unique_lock lock(FLock);
                FChanged.wait(lock, [this] { return !FShared.empty() || FBusy == 0; });
                if (FShared.empty()) {
                    holding.First.store(Idle, std::memory_order_release);
                    --FRunning;
                    FFrontMoved.notify_all();
                    return;
                }
                task = TakeShared();
                holding.First.store(static_cast<std::size_t>(task.First - FBase),
                                    std::memory_order_release);
                ++FBusy;
            }
            try {
                local.push_back(task);
                while (!local.empty() && !poll.Check()) {
                    const TTask next = local.back();
                    local.pop_back();
                    holding.First.store(static_cast<std::size_t>(next.First - FBase),
                                        std::memory_order_release);
                    SortTask(next, local, scratch, poll);
                }
            } catch (...) {
                const std::lock_guard lock(FLock);
                if (!FFailure) {
                    FFailure = std::current_exception();
                }
                FFailed.store(true, std::memory_order_release);
            }
            if (poll.Stopped()) {
                FCut.store(true, std::memory_order_release);
            }
            local.clear();
            {
                const std::lock_guard lock(FLock);
                --FBusy;
            }
            FChanged.notify_all();
            FFrontMoved.notify_all();
        }
    }

    // What one sort thread keeps from task to task.
    struct TScratch {
        TBucketNotes Notes;
        TKeyRoom Keys;
    };

    void SortTask(TTask task, std::vector<TTask>& local, TScratch& scratch, TStopPoll& poll) {
        ForgetStaleKeys(task);
        if (task.Size() <= InsertionLimit) {
            // The comparisons that the keys do not decide read the lines' text: it is asked for
            // all at once.
            for (const TLineRecord* r = task.First; r < task.Last; ++r) {
                FetchSoon(r->Data() + task.Depth);
            }
            // Most small buckets have no shared prefix at all: one look at two lines tells.
            if (SameByteAtDepth(task)) {
                PassSharedPrefix(task, poll);
            }
            InsertionSort(task, FKeys, poll);
            return;
        }
        PassSharedPrefix(task, poll);
        if (poll.Stopped()) {
            return;
        }
        GatherKeys(task, scratch.Keys, poll);
        if (poll.Stopped()) {
            return;
        }
        ForgetStaleKeys(task);
        TCounts count{};
        const TKeys& keys = FKeys.For(task);
        if (task.HasKeys()) {
            const TKeyedBuckets buckets{task, keys};
            if (!CountBuckets(task, buckets, count, poll) ||
                !DistributeUnlessOneBucket(task, buckets, count, local, poll)) {
                return;
            }
        } else if (std::uint16_t* const notes = scratch.Notes.For(task)) {
            const TNotedBuckets buckets{task, keys, notes};
            if (!CountBuckets(task, buckets, count, poll) ||
                !DistributeUnlessOneBucket(task, buckets, count, local, poll)) {
                return;
            }
        } else {
            const TLineBuckets buckets{task, keys};
            if (!CountBuckets(task, buckets, count, poll) ||
                !DistributeUnlessOneBucket(task, buckets, count, local, poll)) {
                return;
            }
        }
        // The buckets go onto the thread's list from the last to the first, so that the first
        // is sorted first and the sorted front moves on.
        TLineRecord* last = task.Last;
        for (std::size_t b = count.size(); b-- > 0;) {
            TLineRecord* const first = last - count[b];
            if (b == 0) {
                PushEqualLines(task, first, last, local);
            } else {
                PushBucket(task, b, first, last, local);
            }
            last = first;
        }
    }

    // Keys that do not hold the byte at the task's depth are stale for good: the records move
    // without them from here on, so the buckets must not take them for their own.
    static void ForgetStaleKeys(TTask& task) noexcept {
        if (!task.HasKeys()) {
            task.KeyDepth = TTask::NoKeys;
        }
    }

    // Distributes the counted records; false when there is nothing more to do for the task (it
    // stopped, or every line ended at its depth).
    template <class TBuckets>
    bool DistributeUnlessOneBucket(const TTask& task, const TBuckets& buckets, const TCounts& count,
                                   std::vector<TTask>& local, TStopPoll& poll) {
        // The shared prefix ends where a line ends or two lines differ, so unless every line
        // ended here the records fall into more than one bucket.
        if (count[0] == task.Size()) {
            PushEqualLines(task, task.First, task.Last, local);
            return false;
        }
        return Distribute(buckets, count, poll);
    }

    // Lines that all end at the task's depth are equal under its keys. In a run that ignores
    // case they still go into code-unit order, from where they stop being the same byte for
    // byte.
    void PushEqualLines(const TTask& task, TLineRecord* first, TLineRecord* last,
                        std::vector<TTask>& local) {
        if (!task.Folded || last - first < 2 || task.ExactDepth == task.Depth) {
            return;
        }
        TTask exact = task.Part(first, last, task.ExactDepth, task.ExactDepth);
        exact.Folded = false;
        Push(exact, local);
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
        Push(task.Part(first, last, depth, stillSame ? depth : task.ExactDepth), local);
    }

    // A bucket handed to the shared list leaves its keys behind: they lie in this thread's room.
    void Push(const TTask& task, std::vector<TTask>& local) {
        if (task.Size() >= SharedLimit) {
            {
                const std::lock_guard lock(FLock);
                FShared.push_back(
                    TTask{task.First, task.Last, task.Depth, task.ExactDepth, task.Folded});
            }
            FChanged.notify_one();
        } else {
            local.push_back(task);
        }
    }

    const TKeyTables& FKeys;
    const std::atomic<bool>& FAborted;
    TLineRecord* const FBase;
    const std::size_t FCount;
    std::unique_ptr<THolding[]> FHoldings;
    std::size_t FThreadCount = 1;
    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::condition_variable FFrontMoved;
    std::vector<TTask> FShared;
    unsigned FBusy = 0;
    unsigned FRunning = 0; // threads that have not yet ended
    std::atomic<bool> FFailed{false};
    std::atomic<bool> FCut{false}; // a thread stopped with work left
    std::exception_ptr FFailure;
};

TLineSorting::TLineSorting(std::span<TLineRecord> records, bool caseSensitive,
                           const std::atomic<bool>& aborted, unsigned threads,
                           std::size_t sharedPrefix, unsigned topThreads)
    : FSorter(std::make_unique<TSorter>(records, caseSensitive, aborted, threads, sharedPrefix,
                                        topThreads)) {}

TLineSorting::~TLineSorting() = default;

std::size_t TLineSorting::SortedFront(std::size_t known) {
    return FSorter->SortedFront(known);
}

bool TLineSorting::Finish() {
    return FSorter->Finish();
}

int CompareLineRecords(const TLineRecord& a, const TLineRecord& b, bool caseSensitive) noexcept {
    const std::atomic<bool> never{false};
    TStopPoll poll(never, never);
    return CompareInTask(a, b, TTask{nullptr, nullptr, 0, 0, !caseSensitive}, KeyTables(), poll);
}

bool SortLineRecords(std::span<TLineRecord> records, bool caseSensitive,
                     const std::atomic<bool>& aborted, unsigned threads, std::size_t sharedPrefix) {
    // One thread is the caller's own: it starts no other.
    TLineSorting sorting(records, caseSensitive, aborted, threads > 1 ? threads : 0, sharedPrefix);
    return sorting.Finish();
}
