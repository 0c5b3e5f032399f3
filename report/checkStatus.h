// The checks of a WORK's ranges as status tells them: each range's count of primes
// against primecount's, its second run against it, and the runs over the finished span.
#pragma once

#include "report/folderStatus.h"

#include <filesystem>

/// The checks of the range `range` of the WORK at `work`: its pi line, and its check under checks/ compared as the merge compares them.
RangeChecks readRangeChecks(const std::filesystem::path& work, const Range& range);

/// Adds a range's checks to the WORK's counts of them.
void countRangeChecks(const RangeChecks& checks, WorkFolder& out);
