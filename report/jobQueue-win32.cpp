// Slurm runs on no Windows host: a WORK looked at from Windows has no queue to ask.
#include "report/jobQueue.h"

bool readJobQueue(std::string& queue, std::string& why)
{
    queue.clear();
    why = "squeue is not here";
    return false;
}
