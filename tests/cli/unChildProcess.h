#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#if defined(_WIN32)
#include <condition_variable>
#include <mutex>
#include <thread>
#else
#include <sys/types.h>
#endif

// How a child process ended and what it wrote.
struct TChildResult {
    // The exit code, or 128 + the signal number when a signal ended it (as a shell shows it).
    int ExitStatus = -1;
    std::string Output;
    std::string Errors;
};

// A real child process with pipes on its standard input and output. Its standard error is a
// pipe too, or (POSIX only) the slave side of a new pseudo-terminal, so that the child sees a
// terminal there.
class TChildProcess {
public:
    enum TErrorsTo { etPipe, etTerminal };

    TChildProcess(const std::string& program, const std::vector<std::string>& args,
                  TErrorsTo errorsTo = etPipe);
    // Kills and reaps a child that is still running.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    void WriteInput(std::string_view text);
    void CloseInput();
#if !defined(_WIN32)
    // Waits until the child has taken everything written to its input so far (false when the
    // safety limit passed first): then it is reading its input, not just about to.
    bool WaitUntilInputTaken() const;
    void Signal(int signal) const;
#endif

    // Collects what the child writes until its standard error holds text. False when the child
    // closed its outputs, or a generous safety limit passed, first.
    bool WaitForErrors(std::string_view text);
    // Closes the input and collects everything until the child has ended, within limit; nothing
    // when the child still runs by then.
    std::optional<TChildResult> FinishWithin(std::chrono::seconds limit);
    // FinishWithin a generous safety limit; a child that does not end is killed and fails the
    // test.
    TChildResult Finish();

    const std::string& Errors() const noexcept {
        return FErrors;
    }

private:
    // Reads what is there, waiting at most until deadline; false once both outputs are closed.
    bool Collect(std::chrono::steady_clock::time_point deadline);
    int Reap();

#if defined(_WIN32)
    void Gather(void* pipe, std::string& into);

    void* FProcess = nullptr;
    void* FInput = nullptr;
    // Each output is read by a thread of its own into its text, under the lock.
    std::mutex FLock;
    std::condition_variable FChanged;
    int FOpenOutputs = 0;
    std::thread FOutputReader;
    std::thread FErrorsReader;
    std::string FGathered;       // what the child wrote to its output
    std::string FErrorsGathered; // and to its errors
#else
    pid_t FPid = -1;
    int FInput = -1;
    int FOutput = -1;
    int FErrorsHandle = -1;
#endif
    std::string FOut;
    std::string FErrors;
};

inline constexpr std::chrono::seconds ChildSafetyLimit{120};
