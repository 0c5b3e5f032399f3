// Who may replace start.txt on POSIX. The rename needs only the folder's
// permission, so the file's own decides: a user's write access to it, and for
// root, who may write any file, its write bits.
#include "tests/scratchFolder.h"

#include "storage/fileReplace.h"

#include <gtest/gtest.h>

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
