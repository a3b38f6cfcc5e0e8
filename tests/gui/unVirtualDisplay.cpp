#include "unVirtualDisplay.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartLimitMs = 20000;

// Starts program with arguments, its standard output and error going nowhere, so that nothing
// waiting for the test's output waits for it; -1 on failure. Descriptors without close-on-exec
// stay open in the child. Where home is given, the child has it as its home folder, and no
// other configuration, cache or data folder. On Linux the child ends with the test, also when
// the test crashes.
pid_t Spawn(const QString& program, const QList<QByteArray>& arguments,
            const QString& home = QString()) {
    std::vector<QByteArray> strings{QFile::encodeName(program)};
    strings.insert(strings.end(), arguments.cbegin(), arguments.cend());
    std::vector<char*> argv;
    for (QByteArray& string : strings) {
        argv.push_back(string.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const QByteArray entry(*variable);
        if (home.isEmpty() || !(entry.startsWith("HOME=") || entry.startsWith("XDG_"))) {
            variables.push_back(entry);
        }
    }
    if (!home.isEmpty()) {
        variables.push_back("HOME=" + QFile::encodeName(home));
    }
    std::vector<char*> envp;
    for (QByteArray& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec.
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        const int nowhere = ::open("/dev/null", O_WRONLY);
        ::dup2(nowhere, STDOUT_FILENO);
        ::dup2(nowhere, STDERR_FILENO);
        ::execve(argv.front(), argv.data(), envp.data());
        ::_exit(127);
    }
    return child;
}

void End(pid_t& child) {
    if (child > 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        child = -1;
    }
}

// Reads the display number that the server writes once it takes clients.
QByteArray ReadDisplayNumber(int fd) {
    QByteArray number;
    const QDeadlineTimer deadline(StartLimitMs);
    while (!number.endsWith('\n')) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
            return {};
        }
        std::array<char, 16> buffer{};
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            return {};
        }
        number.append(buffer.data(), got);
    }
    return number.trimmed();
}

} // namespace

TVirtualDisplay::TVirtualDisplay() {
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty()) {
        FFailure = QStringLiteral("Xvfb is not installed");
        return;
    }
    std::array<int, 2> pipeEnds{};
    if (::pipe(pipeEnds.data()) != 0) {
        FFailure = QStringLiteral("no pipe for Xvfb's display number");
        return;
    }
    ::fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
    FServer = Spawn(server, {"-displayfd", QByteArray::number(pipeEnds[1]), "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp"});
    ::close(pipeEnds[1]);
    const QByteArray number = FServer > 0 ? ReadDisplayNumber(pipeEnds[0]) : QByteArray();
    ::close(pipeEnds[0]);
    if (number.isEmpty()) {
        End(FServer);
        FFailure = QStringLiteral("Xvfb could not be started");
        return;
    }
    FName = QLatin1Char(':') + QString::fromLatin1(number);
}

TVirtualDisplay::~TVirtualDisplay() {
    End(FWindowManager);
    End(FServer);
}

bool TVirtualDisplay::StartWindowManager() {
    if (FWindowManager > 0) {
        return true;
    }
    const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (!Started() || manager.isEmpty()) {
        FFailure = Started() ? QStringLiteral("openbox is not installed") : FFailure;
        return false;
    }
    // openbox runs its start-up command once it manages the display. It keeps its log and
    // session in a home folder of its own, away from the program's under test.
    const QTemporaryDir marks;
    const QString ready = marks.filePath(QStringLiteral("ready"));
    FWindowManager = Spawn(manager, {"--startup", "touch " + QFile::encodeName(ready)},
                           FWindowManagerHome.path());
    const QDeadlineTimer deadline(StartLimitMs);
    while (FWindowManager > 0 && !QFile::exists(ready) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    if (!QFile::exists(ready)) {
        End(FWindowManager);
        FFailure = QStringLiteral("openbox could not be started");
        return false;
    }
    return true;
}
