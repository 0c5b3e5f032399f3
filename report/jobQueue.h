// Slurm's queue, asked by status once a WORK's merge job has left no log: whether
// that job still waits, or is gone.
#pragma once

#include <string>

/// How long squeue may take before status goes on without its answer.
constexpr int jobQueueWaitMs = 10000;

/// The output of `squeue -a -h -t all -o "%F %i %T"`: a line per job (array job, job id, state); false, with `why`, when squeue is missing, fails or does not answer in time.
bool readJobQueue(std::string& queue, std::string& why);
