// The merge: the ranges of a job joined into one file per size, only when every
// range is whole, and written all or not at all.
#include "ranges/merge.h"

#include "ranges/decimalNumber.h"
#include "ranges/lineCheck.h"
#include "ranges/rangePlan.h"
#include "ranges/rangeRecord.h"
#include "storage/fileReplace.h"
#include "storage/resultFiles.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

// Paths in messages are written with "/" on every platform, as the user types them in scripts.

namespace {

constexpr int setSizes[] = {15, 16, 24};
// More ranges than this in one plan is a mistaken width, not a job.
constexpr uint64_t maxPlanRanges = 1000000;

bool rangeBefore(const Range& a, const Range& b)
{
    return a.from != b.from ? a.from < b.from : a.to < b.to;
}

// The ranges that the merge must find: those of plan.txt, or else those present, if they tile a span.
bool expectedRanges(const fs::path& work, std::vector<Range>& ranges, CheckReport& report)
{
    const fs::path rangesFolder = work / rangesFolderName;
    std::error_code ec;
    if (!fs::is_directory(rangesFolder, ec)) {
        report.faults.push_back(rangesFolder.generic_string() + ": no such folder");
        return false;
    }
    std::vector<Range> present;
    bool good = true;
    for (const auto& entry : fs::directory_iterator(rangesFolder, ec)) {
        Range range;
        const std::string name = entry.path().filename().generic_string();
        if (!parseRangeFolderName(name, range) || !entry.is_directory(ec)) {
            report.faults.push_back((rangesFolder / name).generic_string()
                + ": not a range folder (its name should be A-B, two decimal bounds with A < B)");
            good = false;
            continue;
        }
        present.push_back(range);
    }
    if (ec) {
        report.faults.push_back(rangesFolder.generic_string() + ": cannot be listed");
        return false;
    }
    std::sort(present.begin(), present.end(), rangeBefore);

    const fs::path planPath = work / planFileName;
    if (fs::exists(planPath, ec)) {
        std::string text, error;
        Plan plan;
        if (!readWholeFile(planPath, text)) {
            report.faults.push_back(planPath.generic_string() + ": cannot be read");
            return false;
        }
        if (!parsePlan(text, plan, error)) {
            report.faults.push_back(planPath.generic_string() + ": " + error);
            return false;
        }
        if ((plan.to - plan.from) / plan.width >= maxPlanRanges) {
            report.faults.push_back(planPath.generic_string() + ": more than " + std::to_string(maxPlanRanges)
                + " ranges; the width is too small");
            return false;
        }
        for (uint64_t from = plan.from; from < plan.to;) {
            const Range range = nextRange(from, plan.to, plan.width);
            ranges.push_back(range);
            from = range.to;
        }
        for (const auto& range : ranges) {
            if (!std::binary_search(present.begin(), present.end(), range, rangeBefore)) {
                report.faults.push_back("range " + rangeFolderName(range) + ": its folder "
                    + (rangesFolder / rangeFolderName(range)).generic_string() + " is missing");
                good = false;
            }
        }
        // The plan's ranges come in order, so both lists are searched by halves.
        for (const auto& range : present) {
            if (!std::binary_search(ranges.begin(), ranges.end(), range, rangeBefore)) {
                report.faults.push_back((rangesFolder / rangeFolderName(range)).generic_string()
                    + ": not a range of plan.txt (from " + boundText(plan.from) + ", to "
                    + boundText(plan.to) + ", width " + std::to_string(plan.width) + ")");
                good = false;
            }
        }
        return good;
    }

    if (present.empty()) {
        report.faults.push_back(rangesFolder.generic_string() + ": holds no range folder");
        return false;
    }
    for (size_t i = 1; i < present.size(); i++) {
        const Range& before = present[i - 1];
        const Range& after = present[i];
        if (after.from > before.to) {
            report.faults.push_back("ranges " + rangeFolderName(before) + " and " + rangeFolderName(after)
                + " leave a gap: [" + boundText(before.to) + ", " + boundText(after.from)
                + ") lies in no range");
            good = false;
        } else if (after.from < before.to) {
            report.faults.push_back("ranges " + rangeFolderName(before) + " and " + rangeFolderName(after)
                + " overlap");
            good = false;
        }
    }
    ranges = present;
    return good;
}

// Whether the range's record says it is done, with the bounds of its folder.
bool rangeFinished(const fs::path& folder, const Range& range, CheckReport& report)
{
    const std::string name = "range " + rangeFolderName(range);
    const fs::path path = folder / rangeRecordFile;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        report.faults.push_back(name + ": not started (" + path.generic_string() + " is missing)");
        return false;
    }
    RangeRecord record;
    if (!readRangeRecord(path.generic_u8string(), record)) {
        report.faults.push_back(name + ": " + path.generic_string() + " has no lines \"from A\" and \"to B\" in decimal");
        return false;
    }
    if (record.from != range.from || record.to != range.to) {
        report.faults.push_back(name + ": its range.txt is of the range " + rangeFolderName({record.from, record.to}));
        return false;
    }
    if (!record.done) {
        report.faults.push_back(name + ": not finished (range.txt has no line \"done\")");
        return false;
    }
    return true;
}

} // namespace

void mergeWork(const std::string& work, CheckReport& report)
{
    const fs::path workPath = fs::u8path(work);
    std::vector<Range> ranges;
    const bool tiled = expectedRanges(workPath, ranges, report);

    // Kept lines by first prime, one map per size: a repeat lands on its own key.
    std::map<uint64_t, std::string> kept[3];
    for (const auto& range : ranges) {
        const fs::path folder = workPath / rangesFolderName / rangeFolderName(range);
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            continue;
        rangeFinished(folder, range, report);
        for (int size : setSizes) {
            const fs::path file = folder / resultFileName(size);
            if (!fs::exists(file, ec))
                continue;
            std::string text;
            if (!readWholeFile(file, text)) {
                report.faults.push_back(file.generic_string() + ": cannot be read");
                continue;
            }
            uint64_t number = 0;
            for (const auto& line : splitResultLines(text)) {
                number++;
                report.lines++;
                const std::string where = file.generic_string() + ":" + std::to_string(number) + ": ";
                const LineCheck check = checkSetLine(line);
                if (!check.reason.empty()) {
                    report.faults.push_back(where + check.reason);
                } else if (check.size != size) {
                    report.faults.push_back(where + "a set of " + std::to_string(check.size)
                        + " in the file of sets of " + std::to_string(size));
                } else if (check.firstPrime < range.from || check.firstPrime >= range.to) {
                    report.faults.push_back(where + "its first prime " + std::to_string(check.firstPrime)
                        + " lies outside the range [" + boundText(range.from) + ", "
                        + boundText(range.to) + ")");
                } else if (!kept[resultSlot(size)].emplace(check.firstPrime, line).second) {
                    // A restart searches the interval under way again and appends its sets a second time.
                    report.repeats++;
                }
            }
        }
    }
    if (!tiled || !report.faults.empty())
        return;

    report.ranges = ranges.size();
    for (int size : setSizes) {
        std::string text;
        for (const auto& entry : kept[resultSlot(size)])
            text += entry.second;
        report.sets[resultSlot(size)] = kept[resultSlot(size)].size();
        const fs::path target = workPath / resultFileName(size);
        if (!replaceFile(target.generic_u8string(), text))
            report.faults.push_back(target.generic_string() + ": cannot be written");
    }
}
