// The status mode: where a search folder or a Slurm WORK stands, as text, JSON
// or a page, read while searches run without disturbing them.
#pragma once

#include "console/commandLine.h"

/// Prints the folder's status (and writes the page with --html); 0 when all is well, 2 for a folder that is none of the program's or holds damaged records, 1 if the page cannot be written.
int runStatus(const CommandLine& line);
