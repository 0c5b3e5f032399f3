// The workers' priority read back from the system while a real search runs: at
// low every worker is at the lowest level and the thread that writes (and the
// one that started it, as the screen's does) are not; at normal none is lowered.
#include "tests/scratchFolder.h"
#include "tests/threadList.h"

#include "engine/chain.h"
#include "engine/searchState.h"
#include "engine/chainDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::string listed(const std::vector<ThreadLevel>& threads)
{
    std::string text;
    for (const ThreadLevel& thread : threads)
        text += "\n  " + thread.detail;
    return text;
}

const ThreadLevel* findThread(const std::vector<ThreadLevel>& threads, uint64_t id)
{
    for (const ThreadLevel& thread : threads)
        if (thread.id == id)
            return &thread;
    return nullptr;
}

} // namespace

TEST(ThreadPriority, WorkersYieldTheWriterAndTheScreenDoNot)
{
    struct Case {
        WorkerPriority priority;
        unsigned workers;
    };
    const Case cases[] = {
        {WorkerPriority::low, 3}, {WorkerPriority::normal, 3}, {WorkerPriority::low, 1}, {WorkerPriority::normal, 1},
    };
    const uint64_t from = 1000000000000ull;
    for (const Case& c : cases) {
        const bool low = c.priority == WorkerPriority::low;
        SCOPED_TRACE(std::string(low ? "low, " : "normal, ") + std::to_string(c.workers) + " workers");
        ScratchFolder folder;
        SearchState state;
        // One interval for the single worker, a run for each of three.
        state.bounds = boundedChain(from, from + (c.workers == 1 ? 1 : 12) * intervalLength);
        state.workers = c.workers;
        state.priority = c.priority;
        const uint64_t starter = thisThreadId();
        std::atomic<uint64_t> writer{0};
        std::vector<ThreadLevel> seen;
        std::thread search([&] {
            writer = thisThreadId();
            searchChain(state);
            // The single worker is this thread: read once it has searched.
            if (c.workers == 1)
                seen = threadsOfThisProcess();
        });

        if (c.workers > 1) {
            // Each worker lowers itself as it starts; read while they search.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                seen = threadsOfThisProcess();
                unsigned lowered = 0, others = 0;
                for (const ThreadLevel& thread : seen) {
                    if (thread.id != starter && thread.id != writer.load()) {
                        others++;
                        lowered += thread.lowest ? 1 : 0;
                    }
                }
                const bool ready = low ? lowered >= c.workers : others >= c.workers && numbersFinished(state) > 0;
                if (ready || state.finished || std::chrono::steady_clock::now() > deadline)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        search.join();
        ASSERT_TRUE(state.finished);
        EXPECT_FALSE(state.priorityRefused.load());

        const ThreadLevel* starterLevel = findThread(seen, starter);
        ASSERT_NE(starterLevel, nullptr) << listed(seen);
        EXPECT_TRUE(starterLevel->normal) << "the thread that started the search" << listed(seen);
        const ThreadLevel* writerLevel = findThread(seen, writer.load());
        ASSERT_NE(writerLevel, nullptr) << listed(seen);
        if (c.workers == 1) {
            EXPECT_EQ(writerLevel->lowest, low) << "the single worker" << listed(seen);
            EXPECT_EQ(writerLevel->normal, !low) << "the single worker" << listed(seen);
        } else {
            EXPECT_TRUE(writerLevel->normal) << "the writer" << listed(seen);
        }
        unsigned lowered = 0;
        for (const ThreadLevel& thread : seen)
            lowered += thread.lowest && thread.id != writer.load() ? 1 : 0;
        EXPECT_EQ(lowered, low && c.workers > 1 ? c.workers : 0u) << "threads at the lowest level" << listed(seen);
    }
}
