// squeue run with its output read through a pipe, for at most jobQueueWaitMs:
// a controller that does not answer must not hold status up.
#include "report/jobQueue.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// squeue's answer for a queue of a few thousand jobs is well under this.
constexpr size_t queueLimit = 16 << 20;

} // namespace

// Runs squeue in a child process and gathers its standard output until end of file or a deadline,
// then waits for the child on either path so that no zombie stays behind. The result rests on the
// exit status, not on how much was read; after a false, queue can still hold part of an answer.
bool readJobQueue(std::string& queue, std::string& why)
{
    queue.clear();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        why = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // Marked close-on-exec so that squeue does not inherit a reader of its own pipe: once the
    // parent closes this end, a squeue still writing is stopped by the broken pipe instead of
    // blocking the wait below.
    fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) {
        why = std::string("no process: ") + std::strerror(errno);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing >= 0) {
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDERR_FILENO);
        }
        // execlp returns just when it fails; the 127 that follows is read back below as squeue not
        // being there.
        execlp("squeue", "squeue", "-a", "-h", "-t", "all", "-o", "%F %i %T", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent gives up its write end, or read would never see the end of the output.
    close(pipeEnds[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(jobQueueWaitMs);
    bool timedOut = false;
    char block[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait = {pipeEnds[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t got = read(pipeEnds[0], block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Past the limit the output is still read but dropped, since a full pipe would stall
        // squeue.
        if (queue.size() < queueLimit)
            queue.append(block, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (timedOut)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        why = "squeue did not answer within " + std::to_string(jobQueueWaitMs / 1000) + " s";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "squeue is not here"
                                                              : "squeue failed (the controller may not answer)";
        return false;
    }
    return true;
}
