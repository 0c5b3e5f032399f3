// Thread priority on Windows: the workers at the idle level of the process's
// class; the process stays in its normal class, so the screen's timer and the
// writer keep their time.
#include "engine/threadPriority.h"

#include <windows.h>

bool lowerThisThread()
{
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE) != 0;
}

void lowerOwnSession()
{
}
