// The folder rules. A range's folder holds its record from its first start, so
// that a second range or the endless search cannot mix their lines into its files,
// and its record lock, so that a run on another host sharing the folder cannot either.
#include "ranges/rangeFolder.h"

#include "ranges/decimalNumber.h"
#include "ranges/rangeRecord.h"
#include "storage/checkpoint.h"
#include "storage/folderLock.h"
#include "storage/resultFiles.h"

#include <filesystem>

namespace {

// Anything at `path`: a file, a folder, a link, even a broken one.
bool fileExists(const char* path)
{
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(path, ec).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

FolderCheck verdict(FolderVerdict kind, std::string message)
{
    return FolderCheck{kind, std::move(message)};
}

// A folder with a search of its own would mix it into the range's files.
FolderCheck searchWithoutRange()
{
    for (const char* name : {checkpointFile, resultFileName(24), resultFileName(16), resultFileName(15)}) {
        if (fileExists(name))
            return verdict(FolderVerdict::refused, std::string("this folder holds a search without a range (")
                           + name + "); start a range in a folder of its own");
    }
    return {};
}

} // namespace

FolderCheck checkSearchFolder(bool bounded, uint64_t from, uint64_t to)
{
    RangeRecord record;
    bool kept = readRangeRecord(rangeRecordFile, record);
    if (!bounded) {
        if (kept)
            return verdict(FolderVerdict::refused, "this folder holds the range [" + boundText(record.from) + ", "
                           + boundText(record.to) + "); go on with it with --from " + boundText(record.from)
                           + " --to " + boundText(record.to));
        return {};
    }
    // Checked before the range's lock puts its file in the folder, and again under it.
    if (!kept) {
        FolderCheck foreign = searchWithoutRange();
        if (foreign.verdict != FolderVerdict::search)
            return foreign;
    }
    std::string warning;
    std::string lockFailure;
    switch (lockRangeFolder(&lockFailure)) {
    case RangeLock::taken:
        break;
    case RangeLock::held:
        return verdict(FolderVerdict::refused, std::string("another search holds this range's folder (its ")
                       + rangeLockFile + " is locked, on this host or another that shares the folder)");
    case RangeLock::noFile:
        return verdict(FolderVerdict::recordFailed, std::string("cannot open ") + rangeLockFile + " in this folder");
    case RangeLock::failed:
        // Where the file system keeps record locks, a run without one could search beside another host's.
        return verdict(FolderVerdict::recordFailed, std::string("the record lock of ") + rangeLockFile
                       + " could not be taken (" + lockFailure + "); this folder's file system keeps record "
                       "locks, and without one a search on another host could run beside this one");
    case RangeLock::unsupported:
        warning = "this folder's file system takes no record locks, so only this host's lock keeps a second "
                  "search of the range out";
        break;
    }
    // Another host may have written the record before this one took the lock.
    kept = readRangeRecord(rangeRecordFile, record);
    if (kept) {
        if (record.from != from || record.to != to)
            return verdict(FolderVerdict::refused, "this folder holds the range [" + boundText(record.from) + ", "
                           + boundText(record.to) + "), not [" + boundText(from) + ", " + boundText(to)
                           + "); use another folder");
        if (record.done)
            return verdict(FolderVerdict::done,
                           "the range [" + boundText(from) + ", " + boundText(to) + ") is done already");
        return verdict(FolderVerdict::search, warning);
    }
    FolderCheck foreign = searchWithoutRange();
    if (foreign.verdict != FolderVerdict::search)
        return foreign;
    RangeRecord fresh;
    fresh.from = from;
    fresh.to = to;
    if (!writeRangeRecord(rangeRecordFile, fresh))
        return verdict(FolderVerdict::recordFailed, std::string("cannot write ") + rangeRecordFile + " in this folder");
    return verdict(FolderVerdict::search, warning);
}
