// start.txt held open by another program (an editor, a log viewer) without
// delete sharing: the replace gives up at once, and a later one lands.
#include "tests/scratchFolder.h"

#include "engine/searchState.h"
#include "engine/singleWorker.h"
#include "storage/fileReplace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Holds start.txt open with CreateFileW as another program would, runs replaceFile or a whole
// interval against that handle, then closes it and tries again. No handle here is given
// FILE_SHARE_DELETE, which is what makes Windows refuse to delete the file or rename over it.
// holdFile returns the bare handle: the caller checks it against INVALID_HANDLE_VALUE and closes
// it.
HANDLE holdFile(const wchar_t* path, DWORD access, DWORD share)
{
    return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

TEST(HeldCheckpoint, ReplaceGivesUpAtOnceAndKeepsTheOldFile)
{
    struct Case { const char* holder; DWORD access; DWORD share; };
    const Case cases[] = {
        {"a reader sharing reading and writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"a reader sharing reading", GENERIC_READ, FILE_SHARE_READ},
        {"a writer sharing nothing", GENERIC_WRITE, 0},
    };
    // Far below the seconds a retry loop for a long-held file would take.
    constexpr long longestMs = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        ScratchFolder folder;
        writeFile("start.txt", "1999999553");
        const HANDLE held = holdFile(L"start.txt", c.access, c.share);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const auto began = std::chrono::steady_clock::now();
        const bool replaced = replaceFile("start.txt", "3999999979");
        const long tookMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began).count());
        // Closed before the checks because the writer case shares nothing: fileContent could not
        // open start.txt while that handle lives.
        CloseHandle(held);
        EXPECT_FALSE(replaced);
        EXPECT_LT(tookMs, longestMs) << "replaceFile took " << tookMs << " ms to give up";
        EXPECT_EQ(fileContent("start.txt"), "1999999553");
        EXPECT_FALSE(std::filesystem::exists("start.txt.tmp"));

        EXPECT_TRUE(replaceFile("start.txt", "3999999979")) << "once the holder has let go";
        EXPECT_EQ(fileContent("start.txt"), "3999999979");
    }
}

TEST(HeldCheckpoint, RaisedWhileHeldAndLoweredByTheNextIntervalEnd)
{
    ScratchFolder folder;
    writeFile("start.txt", "0");
    const HANDLE held = holdFile(L"start.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SearchState state;
    runInterval(state);
    EXPECT_TRUE(state.checkpointHeld.load());
    EXPECT_EQ(fileContent("start.txt"), "0");
    // The state moves on to the next start although start.txt still says 0, so only the file lags
    // behind.
    EXPECT_EQ(state.intervalStart, 1999999553u);

    CloseHandle(held);
    // This interval's end writes its own later start, which also makes up for the write refused
    // before.
    runInterval(state);
    EXPECT_FALSE(state.checkpointHeld.load());
    EXPECT_EQ(fileContent("start.txt"), std::to_string(state.intervalStart));
}
