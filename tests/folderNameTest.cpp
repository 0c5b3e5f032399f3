// A folder whose name holds letters outside ASCII: the program's paths are UTF-8
// inside, and every file call reaches the folder of that very name.
#include "tests/scratchFolder.h"

#include "ranges/lineCheck.h"
#include "ranges/rangeRecord.h"
#include "storage/fileReplace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Sends one UTF-8 folder name through the storage and range calls, from replacing a checkpoint to
// checking a results file, and reads back what reached the disk. contentOf opens the path with
// std::filesystem's own u8path, so a call that converted the name differently shows up as
// "<missing>" or as a stray entry in the scratch folder. The steps build on each other: the cut
// and the counts of one line need both appends before them.
std::string contentOf(const std::string& path)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : "<missing>";
}

} // namespace

TEST(FolderName, CyrillicFolderHoldsWhatIsWrittenToIt)
{
    ScratchFolder scratch;
    // The u8 prefix fixes the bytes as UTF-8 whatever character set the compiler gives plain
    // literals.
    const std::string folder = u8"Работа Ёлкина";
    ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
    const std::string checkpoint = folder + "/start.txt";
    const std::string results = folder + "/assocprim16.txt";
    const std::string line = "1071065111: 0 12 18 26 30 42 56 68 90 102 116 128 132 140 146 158\r\n";

    EXPECT_TRUE(replaceFile(checkpoint, "1999999553"));
    EXPECT_EQ(contentOf(checkpoint), "1999999553");
    uint64_t cleanLength = 0;
    bool created = false;
    EXPECT_EQ(appendToFile(results, line, cleanLength, created), AppendOutcome::written);
    EXPECT_TRUE(created);
    // The same line goes in twice, so the file is two line lengths long and cutBack to
    // line.size(), CRLF included, leaves exactly one copy.
    EXPECT_EQ(appendToFile(results, line, cleanLength, created), AppendOutcome::written);
    EXPECT_FALSE(created);
    EXPECT_EQ(syncFile(results), SyncOutcome::synced);
    EXPECT_TRUE(syncFolderOf(results));
    EXPECT_TRUE(cutBack(results, line.size()));
    EXPECT_EQ(contentOf(results), line);

    RangeRecord record;
    record.from = 1000;
    record.to = 2000000000;
    EXPECT_TRUE(writeRangeRecord(folder + "/range.txt", record));
    RangeRecord read;
    EXPECT_TRUE(readRangeRecord(folder + "/range.txt", read));
    EXPECT_EQ(read.to, 2000000000u);
    EXPECT_EQ(distinctSets(results), 1u);

    CheckReport report;
    verifyFile(results, report);
    EXPECT_TRUE(report.faults.empty()) << (report.faults.empty() ? "" : report.faults[0]);
    EXPECT_EQ(report.lines, 1u);

    // Nothing went to a folder of another name.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(scratch.path)) {
        EXPECT_EQ(entry.path().filename().u8string(), folder);
        entries++;
    }
    EXPECT_EQ(entries, 1);
}
