// The program's modes, each a few lines over the engine: the search with its
// screen or in batch, the merge of a job's ranges, the check of result files.
#pragma once

#include "commandLine.h"

/// The search over the whole line of numbers with the status screen; returns only in batch mode.
int runSearch(const CommandLine& line);

/// Joins a job's finished ranges; prints each fault and a summary; 0 when merged, 1 otherwise.
int runMerge(const CommandLine& line);

/// Checks result files; prints each bad line and a summary; 0 when all are good, 1 otherwise.
int runVerify(const CommandLine& line);

/// Prints the ranges "A B" of width `line.width` that cover [line.from, line.to), one a line.
int runRanges(const CommandLine& line);
