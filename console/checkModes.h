// The modes that work on files the search wrote, each a few lines over the
// engine: the merge of a job's ranges, the check of result files, the check of a
// folder's counts, the ranges.
#pragma once

#include "console/commandLine.h"

/// Joins a job's finished ranges; prints each fault and a summary; 0 when merged, 1 otherwise.
int runMerge(const CommandLine& line);

/// Checks result files; prints each bad line and a summary; 0 when all are good, 1 otherwise.
int runVerify(const CommandLine& line);

/// Checks a search folder's count against primecount, and against a second run of its range; prints a sentence per difference; 0 when all agree, 1 otherwise, 2 for a folder with nothing to check.
int runCheck(const CommandLine& line);

/// Prints the ranges "A B" of width `line.width` that cover [line.from, line.to), one a line.
int runRanges(const CommandLine& line);
