// A result line that only partly reaches its file: the file is cut back to what
// it held, so the retry cannot glue a whole line onto half of one.
#include "scratchFolder.h"

#include "search/resultFiles.h"
#include "search/searchState.h"

#include <gtest/gtest.h>

#include <csignal>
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
            appendSet(state, 24, 5, gaps.data());
        }
        EXPECT_EQ(fileContent("assocprim24.txt"), c.before) << c.what;
        EXPECT_EQ(state.waitingCount.load(), 1u) << c.what;
        EXPECT_TRUE(flushWaiting(state)) << c.what;
        const std::string kept = c.before == "<missing>" ? "" : c.before;
        EXPECT_EQ(fileContent("assocprim24.txt"), kept + formatSetLine(24, 5, gaps.data())) << c.what;
    }
}
