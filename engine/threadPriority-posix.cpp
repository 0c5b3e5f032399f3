// Thread priority on POSIX systems. Linux has a scheduling class for threads
// that run only when a processor would otherwise idle, and a nice value per
// thread; elsewhere the lowest priority of the thread's own policy is the most
// that one thread can give up without lowering the whole process.
#include "engine/threadPriority.h"

#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int lowestNice = 19;

} // namespace

bool lowerThisThread()
{
#ifdef SCHED_IDLE
    sched_param idle{};
    idle.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) == 0)
        return true;
#endif
#ifdef SYS_gettid
    // On Linux a nice value belongs to a thread, named by its own id.
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, thread, lowestNice) == 0)
        return true;
    return false;
#else
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    const int lowest = sched_get_priority_min(policy);
    if (lowest == -1)
        return false;
    param.sched_priority = lowest;
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
#endif
}

void lowerOwnSession()
{
#ifdef __linux__
    // Linux shares the processors out by session (autogroup) first, so idle threads
    // of one session still take half the machine from a job in another.
    if (getsid(0) != getpid())
        return;
    if (FILE* group = std::fopen("/proc/self/autogroup", "w")) {
        std::fputs("19", group);
        std::fclose(group);
    }
#endif
}
