// A result line that only partly reaches its file: the file is cut back to what
// it held, so the retry cannot glue a whole line onto half of one; a file that
// was there keeps every line it held.
#include "tests/scratchFolder.h"

#include "engine/searchState.h"
#include "storage/resultFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <sys/resource.h>

namespace {

// While it lives, no file of this process may grow past `bytes`.
struct FileSizeLimit {
    rlimit previous{};
    void (*previousHandler)(int);
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
};

// Sets or clears the append-only attribute, under which a file grows but cannot
// be cut; false where the file system or the user's rights do not allow it.
bool setAppendOnly(const char* path, bool on)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

} // namespace

TEST(ResultLine, HalfWrittenLineIsCutBack)
{
    const std::vector<int32_t> gaps(23, 6);
    struct Case { std::string what; std::string before; };
    const Case cases[] = {{"a new file", "<missing>"}, {"a file holding 3 bytes", "ab\n"}};
    for (const auto& c : cases) {
        ScratchFolder folder;
        if (c.before != "<missing>")
            writeFile("assocprim24.txt", c.before);
        SearchState state;
        {
            FileSizeLimit limit(10);
            keepSet(state, 24, 5, gaps.data());
        }
        EXPECT_EQ(fileContent("assocprim24.txt"), c.before) << c.what;
        EXPECT_EQ(state.results.waitingCount.load(), 1u) << c.what;
        EXPECT_TRUE(flushWaiting(state.results)) << c.what;
        const std::string kept = c.before == "<missing>" ? "" : c.before;
        EXPECT_EQ(fileContent("assocprim24.txt"), kept + formatSetLine(24, 5, gaps.data())) << c.what;
    }
}

TEST(ResultLine, AFailedWriteKeepsTheLinesAlreadyThere)
{
    // The file is already past the size limit: the write fails before a byte goes in.
    const std::vector<int32_t> gaps(23, 6);
    ScratchFolder folder;
    const std::string earlier = "1071065111: 0 12 18 26 30 42 56 68 90 102 116 128 132 140 146 158\r\n";
    writeFile("assocprim24.txt", earlier);
    SearchState state;
    {
        FileSizeLimit limit(10);
        keepSet(state, 24, 5, gaps.data());
        EXPECT_FALSE(flushWaiting(state.results));
    }
    EXPECT_EQ(fileContent("assocprim24.txt"), earlier);
    EXPECT_EQ(state.results.waitingCount.load(), 1u);
    EXPECT_TRUE(flushWaiting(state.results));
    EXPECT_EQ(fileContent("assocprim24.txt"), earlier + formatSetLine(24, 5, gaps.data()));
}

TEST(ResultLine, HalfLineThatCannotBeCutIsCutBeforeTheNextLine)
{
    const std::vector<int32_t> gaps(23, 6);
    ScratchFolder folder;
    writeFile("assocprim24.txt", "ab\n");
    if (!setAppendOnly("assocprim24.txt", true))
        GTEST_SKIP() << "the append-only attribute cannot be set here";
    // Cleared again however the test ends, so the folder can go.
    struct ClearedAtEnd {
        ~ClearedAtEnd() { setAppendOnly("assocprim24.txt", false); }
    } clearedAtEnd;
    SearchState state;
    {
        FileSizeLimit limit(10);
        keepSet(state, 24, 5, gaps.data());
    }
    const std::string half = fileContent("assocprim24.txt");
    EXPECT_EQ(half.size(), 10u) << "the write should have stopped at the size limit";
    EXPECT_EQ(state.results.waitingCount.load(), 1u);
    // Still append-only: the half line cannot go, so the waiting line must not follow it.
    EXPECT_FALSE(flushWaiting(state.results));
    EXPECT_EQ(fileContent("assocprim24.txt"), half);

    ASSERT_TRUE(setAppendOnly("assocprim24.txt", false));
    EXPECT_TRUE(flushWaiting(state.results));
    EXPECT_EQ(fileContent("assocprim24.txt"), "ab\n" + formatSetLine(24, 5, gaps.data()));
}
