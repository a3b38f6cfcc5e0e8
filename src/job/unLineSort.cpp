#include "unLineSort.h"

#include "../textlines/unCodePage.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using TKeys = std::array<std::uint8_t, 256>;

// Compares from depth on, where the two lines are known to agree before it under keys.
int CompareFrom(const TLineRecord& a, const TLineRecord& b, std::size_t depth,
                const TKeys& keys) noexcept {
    const std::uint8_t* pa = a.Data();
    const std::uint8_t* pb = b.Data();
    const std::size_t na = a.Size();
    const std::size_t nb = b.Size();
    const std::size_t common = std::min(na, nb);
    for (std::size_t i = depth; i < common; ++i) {
        if (keys[pa[i]] != keys[pb[i]]) {
            return keys[pa[i]] < keys[pb[i]] ? -1 : 1;
        }
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

struct TOrder {
    bool CaseSensitive;
    const TKeys& Keys;  // the keys the radix passes use
    const TKeys& Exact; // the code-unit order, for ties among folded-equal lines

    int Compare(const TLineRecord& a, const TLineRecord& b, std::size_t depth) const noexcept {
        const int folded = CompareFrom(a, b, depth, Keys);
        return (folded != 0 || CaseSensitive) ? folded : CompareFrom(a, b, 0, Exact);
    }

    // The radix bucket of a record at depth: 0 once the line has ended, else its byte's key + 1.
    unsigned Bucket(const TLineRecord& record, std::size_t depth) const noexcept {
        const int byte = record.ByteOrEnd(depth);
        return byte < 0 ? 0u : Keys[static_cast<std::uint8_t>(byte)] + 1u;
    }
};

constexpr std::size_t InsertionLimit = 24;
// Buckets at least this large go to the shared work list, where an idle thread can take them.
constexpr std::size_t SharedLimit = std::size_t{1} << 15;

struct TTask {
    TLineRecord* First;
    TLineRecord* Last;
    std::size_t Depth;
    std::size_t Size() const noexcept { return static_cast<std::size_t>(Last - First); }
};

void InsertionSort(const TTask& task, const TOrder& order) {
    for (TLineRecord* i = task.First + 1; i < task.Last; ++i) {
        const TLineRecord item = *i;
        TLineRecord* j = i;
        while (j > task.First && order.Compare(item, *(j - 1), task.Depth) < 0) {
            *j = *(j - 1);
            --j;
        }
        *j = item;
    }
}

// Lines that are equal under the radix keys: in runs that ignore case they still have to be
// put into code-unit order among themselves.
void SortEqualGroup(TLineRecord* first, TLineRecord* last, const TOrder& order) {
    if (order.CaseSensitive || last - first < 2) {
        return;
    }
    std::sort(first, last, [&order](const TLineRecord& a, const TLineRecord& b) {
        return CompareFrom(a, b, 0, order.Exact) < 0;
    });
}

class TRadixSorter {
public:
    TRadixSorter(const TOrder& order, const std::atomic<bool>& aborted)
        : FOrder(order), FAborted(aborted) {}

    // Sorts with up to the given number of threads, or fewer when the system makes no more. A
    // failure on any of them (memory for the work lists) stops them all and is raised here.
    void Run(TTask root, unsigned threads) {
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
    }

private:
    bool Stopped() const noexcept {
        return FAborted.load(std::memory_order_relaxed) || FFailed.load(std::memory_order_relaxed);
    }

    void Work() noexcept {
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
                while (!local.empty() && !Stopped()) {
                    const TTask next = local.back();
                    local.pop_back();
                    SortTask(next, local);
                }
            } catch (...) {
                const std::lock_guard lock(FLock);
                if (!FFailure) {
                    FFailure = std::current_exception();
                }
                FFailed.store(true, std::memory_order_relaxed);
            }
            local.clear();
            {
                const std::lock_guard lock(FLock);
                --FBusy;
            }
            FChanged.notify_all();
        }
    }

    void SortTask(TTask task, std::vector<TTask>& local) {
        if (task.Size() <= InsertionLimit) {
            InsertionSort(task, FOrder);
            return;
        }
        std::array<std::size_t, 257> count{};
        // Lines that share a long prefix would cost a pass per shared byte; passes that leave
        // every line in one bucket move nothing and just go one byte deeper.
        for (;;) {
            if (Stopped()) {
                return;
            }
            count.fill(0);
            for (const TLineRecord* r = task.First; r < task.Last; ++r) {
                ++count[FOrder.Bucket(*r, task.Depth)];
            }
            const auto full = std::find(count.begin(), count.end(), task.Size());
            if (full == count.end()) {
                break;
            }
            if (full == count.begin()) {
                SortEqualGroup(task.First, task.Last, FOrder);
                return;
            }
            ++task.Depth;
        }
        Distribute(task, count);
        SortEqualGroup(task.First, task.First + count[0], FOrder);
        TLineRecord* first = task.First + count[0];
        for (std::size_t b = 1; b < count.size(); ++b) {
            const TTask child{first, first + count[b], task.Depth + 1};
            first += count[b];
            if (child.Size() < 2) {
                continue;
            }
            if (child.Size() >= SharedLimit) {
                {
                    const std::lock_guard lock(FLock);
                    FShared.push_back(child);
                }
                FChanged.notify_one();
            } else {
                local.push_back(child);
            }
        }
    }

    // Moves every record into its bucket. Each round visits the unsorted part of every bucket
    // and swaps each record there straight to the next free place of its own bucket; the
    // swaps of one round do not depend on each other, so the processor overlaps their cache
    // misses, where the classic cycle-following loop waits for each in turn. Every swap puts
    // at least one record in place, so the rounds end.
    void Distribute(const TTask& task, const std::array<std::size_t, 257>& count) const {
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
        while (openCount > 0) {
            for (std::size_t i = 0; i < openCount; ++i) {
                TLineRecord* const first = next[open[i]];
                TLineRecord* const last = end[open[i]];
                for (TLineRecord* r = first; r < last; ++r) {
                    std::swap(*r, *next[FOrder.Bucket(*r, task.Depth)]++);
                }
            }
            openCount = static_cast<std::size_t>(
                std::remove_if(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(openCount),
                               [&](std::uint16_t b) { return next[b] == end[b]; }) -
                open.begin());
        }
    }

    const TOrder& FOrder;
    const std::atomic<bool>& FAborted;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TTask> FShared;
    unsigned FBusy = 0;
    std::atomic<bool> FFailed{false};
    std::exception_ptr FFailure;
};

TOrder OrderFor(bool caseSensitive) {
    return TOrder{caseSensitive, caseSensitive ? ByteOrderKeys() : FoldedByteOrderKeys(),
                  ByteOrderKeys()};
}

} // namespace

int CompareLineRecords(const TLineRecord& a, const TLineRecord& b, bool caseSensitive) noexcept {
    return OrderFor(caseSensitive).Compare(a, b, 0);
}

void SortLineRecords(std::span<TLineRecord> records, bool caseSensitive,
                     const std::atomic<bool>& aborted, unsigned threads) {
    if (records.size() < 2 || aborted.load(std::memory_order_relaxed)) {
        return;
    }
    const TOrder order = OrderFor(caseSensitive);
    TRadixSorter sorter(order, aborted);
    sorter.Run(TTask{records.data(), records.data() + records.size(), 0}, std::max(1u, threads));
}
