// Who may replace start.txt on POSIX. The rename needs only the folder's
// permission, so the file's own decides: a user's write access to it, and for
// root, who may write any file, its write bits. And what waits for the folder's
// entry of the new start.txt to be on disk.
#include "tests/scratchFolder.h"

#include "engine/orderedWriter.h"
#include "engine/searchState.h"
#include "storage/fileReplace.h"
#include "storage/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

mode_t modeOf(const char* path)
{
    struct stat file;
    return stat(path, &file) == 0 ? file.st_mode & 07777 : 0;
}

} // namespace

TEST(Checkpoint, OwnersWriteBitsDecide)
{
    // As the owner, root or not: the same answers, and the mode is kept.
    struct Case { mode_t mode; bool replaced; };
    const Case cases[] = {{0644, true}, {0600, true}, {0200, true}, {0444, false}, {0400, false}, {0, false}};
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile("start.txt", "1999999553");
        chmod("start.txt", c.mode);
        EXPECT_EQ(replaceFile("start.txt", "3999999979"), c.replaced) << "mode " << std::oct << c.mode;
        EXPECT_EQ(modeOf("start.txt"), c.mode) << "mode " << std::oct << c.mode;
        chmod("start.txt", 0600);
        EXPECT_EQ(fileContent("start.txt"), c.replaced ? "3999999979" : "1999999553") << "mode " << std::oct << c.mode;
    }
}

TEST(Checkpoint, AnotherUserNeedsWriteAccess)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run the replace as another user";
    // Root's file in a folder anyone may write: the other user may replace it
    // only where the file's bits let that user write.
    struct Case { mode_t mode; bool replaced; };
    const Case cases[] = {{0644, false}, {0666, true}, {0444, false}};
    for (const auto& c : cases) {
        ScratchFolder folder;
        chmod(".", 0777);
        writeFile("start.txt", "1999999553");
        chmod("start.txt", c.mode);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const uid_t nobody = 65534;
            if (setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(2);
            _exit(replaceFile("start.txt", "3999999979") ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the child could not become another user";
        EXPECT_EQ(WEXITSTATUS(status) == 1, c.replaced) << "mode " << std::oct << c.mode;
        EXPECT_EQ(fileContent("start.txt"), c.replaced ? "3999999979" : "1999999553") << "mode " << std::oct << c.mode;
    }
}

// A folder that may be written and entered but not read: start.txt is renamed into
// it, but the folder cannot be opened to sync its entry. The journal's spent entries
// stay until a checkpoint's entry is known to be on disk: a crash could bring back
// the old start.txt, which needs them. Root opens any folder, so as root the run
// goes as another user, who owns the folder.
TEST(Checkpoint, JournalKeptUntilTheFolderEntryIsSynced)
{
    ScratchFolder folder;
    const uint64_t step = 2000000000;
    const uint64_t count = 6000;
    SearchState state;
    state.bounds = boundedChain(0, count * step);
    ASSERT_TRUE(openJournal(state.journal, "from 0 to 12000000000000", 0).empty());
    std::vector<std::pair<uint64_t, std::string>> lines;
    for (uint64_t i = 0; i < count; i++) {
        FinishedInterval done;
        done.checkpoint = i * step;
        done.next = done.checkpoint + step;
        done.primes = 98222287;
        lines.emplace_back(done.checkpoint, journalEntry(done));
    }
    ASSERT_TRUE(appendJournal(state.journal, lines));
    const uintmax_t full = std::filesystem::file_size(journalFile);

    const auto run = [&]() -> int {
        if (chmod(".", 0300) != 0)
            return 2;
        writeCheckpoint(state, (count - 3) * step);
        const bool kept = std::filesystem::file_size(journalFile) == full;
        const bool written = state.checkpointWritten.load() == (count - 3) * step;
        if (chmod(".", 0700) != 0)
            return 2;
        writeCheckpoint(state, (count - 2) * step);
        const bool trimmed = std::filesystem::file_size(journalFile) < full;
        return written && kept && trimmed ? 0 : (!written ? 3 : !kept ? 4 : 5);
    };
    int result = 0;
    if (geteuid() != 0) {
        result = run();
    } else {
        const uid_t nobody = 65534;
        ASSERT_EQ(chown(".", nobody, nobody), 0);
        ASSERT_EQ(chown(journalFile, nobody, nobody), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(setgid(nobody) == 0 && setuid(nobody) == 0 ? run() : 2);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the child did not end by itself";
        result = WEXITSTATUS(status);
        chmod(".", 0755);
    }
    ASSERT_NE(result, 2) << "the folder's mode could not be set, or the child could not become another user";
    EXPECT_NE(result, 3) << "start.txt should be replaced though its folder cannot be synced";
    EXPECT_NE(result, 4) << "the journal was trimmed before the folder's entry of start.txt was on disk";
    EXPECT_NE(result, 5) << "the journal should be trimmed once a checkpoint's folder entry is on disk";
}
