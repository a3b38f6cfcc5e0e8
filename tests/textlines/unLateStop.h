#pragma once

// A stop request set while a file waits, as an abort would set it.

#include "textlines/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <chrono>
#include <functional>
#include <thread>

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

// Runs the operation on a file with a stop request, which is set while it waits; the code it
// failed with.
inline std::int32_t StoppedCode(const std::function<void(TTextLineFile&)>& operation) {
    TStopRequest stop{false};
    TTextLineFile file;
    file.SetStopRequest(&stop);
    const TLateStop late(stop);
    return CodeOf([&] { operation(file); });
}
