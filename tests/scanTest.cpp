// The window scan against a brute-force reference written from the definition:
// m consecutive primes form a set when p(k) + p(m-1-k) is the same for every k.
#include "tests/scratchFolder.h"

#include "engine/searchState.h"
#include "engine/setScan.h"
#include "engine/singleWorker.h"

#include <gtest/gtest.h>
#include <primesieve.hpp>

#include <algorithm>
#include <random>
#include <sstream>

namespace {

// Runs the real scan over lists of numbers and compares the outcome with slow loops written
// straight from the definition. Two paths are tested: scanWindows, judged by the three files it
// writes and the counters and flags it leaves in SearchState, and scanList, judged by the run
// counts and the mix it adds up through a sink. The helpers repeat a comparison for the portable
// and the AVX2 build; that choice outlasts the call, so they reset it at the end. The reference
// works from the same list as the scan, so made-up lists need not hold real primes.
struct Expected {
    std::string lines24, lines16, lines15;
};

// A window needs 24 numbers from s on, even for the sets of 16 and 15. A set of 16 that starts
// among the last 23 numbers is therefore left out of the expected lines.
Expected referenceSets(const std::vector<uint64_t>& p)
{
    Expected expected;
    for (size_t s = 0; s + 24 <= p.size(); s++) {
        for (int m : {24, 16, 15}) {
            bool symmetric = true;
            // Near the top of the 64-bit range these sums wrap around, but both sides wrap modulo
            // 2^64 and differ by far less than that, so the comparison stays exact.
            for (int k = 0; k < m; k++)
                symmetric = symmetric && p[s + k] + p[s + m - 1 - k] == p[s] + p[s + m - 1];
            if (!symmetric)
                continue;
            // A line holds the first prime and then each member's distance from it, ended by CR
            // LF: 7, 37, 67 and so on gives "7: 0 30 60 ...".
            std::ostringstream line;
            line << p[s] << ": 0";
            for (int k = 1; k < m; k++)
                line << ' ' << p[s + k] - p[s];
            line << "\r\n";
            (m == 24 ? expected.lines24 : m == 16 ? expected.lines16 : expected.lines15) += line.str();
        }
    }
    return expected;
}

// Maps "no sets" to the text fileContent returns for a file it cannot open, so the scan must not
// leave an empty file behind when it finds nothing.
std::string orMissing(const std::string& lines)
{
    return lines.empty() ? "<missing>" : lines;
}

void expectOneScanMatches(const std::vector<uint64_t>& list, const std::string& what)
{
    // Must come before the scan, which writes its files under bare names in the current folder.
    ScratchFolder folder;
    SearchState state;
    state.primes.assign(list.begin(), list.end());
    scanWindows(state);
    const Expected expected = referenceSets(list);
    EXPECT_EQ(fileContent("assocprim24.txt"), orMissing(expected.lines24)) << what;
    EXPECT_EQ(fileContent("assocprim16.txt"), orMissing(expected.lines16)) << what;
    EXPECT_EQ(fileContent("assocprim15.txt"), orMissing(expected.lines15)) << what;
    // Every set ends in exactly one line feed, so counting them gives the number of sets.
    auto count = [](const std::string& lines) {
        return static_cast<int32_t>(std::count(lines.begin(), lines.end(), '\n'));
    };
    EXPECT_EQ(state.found24.load(), count(expected.lines24)) << what;
    EXPECT_EQ(state.found16.load(), count(expected.lines16)) << what;
    EXPECT_EQ(state.found15.load(), count(expected.lines15)) << what;
    // Both flags are expected for every list, even one too short to hold a window.
    EXPECT_TRUE(state.checking && state.checkBannerPending) << what;
    // With at least one window the position ends on the last index, 23 for a list of 24. Shorter
    // lists leave it as it was, which has its own test below.
    if (list.size() >= 24) {
        EXPECT_EQ(state.scanPos.load(), list.size() - 1) << what;
    }
}

// Runs the real scan in a scratch folder and compares its files with the reference,
// with each build of the scan this processor can run.
void expectScanMatches(const std::vector<uint64_t>& list, const std::string& what)
{
    for (bool portable : {true, false}) {
        // The result tells whether AVX2 is in use. If it is not, although portable was not asked
        // for, the second round would only repeat the first, so the loop ends.
        const bool avx2 = usePortableScan(portable);
        if (!portable && !avx2)
            break;
        expectOneScanMatches(list, what + (avx2 ? " (AVX2)" : " (portable)"));
    }
    usePortableScan(false);
}

// Gives one number more than there are gaps: 23 gaps make the 24 numbers of a single window.
std::vector<uint64_t> listFromGaps(uint64_t first, const std::vector<uint64_t>& gaps)
{
    std::vector<uint64_t> list{first};
    for (uint64_t gap : gaps)
        list.push_back(list.back() + gap);
    return list;
}

// The runs of K = 3 .. 24 consecutive primes at each window, from the definition.
SpanCounts referenceRuns(const std::vector<uint64_t>& p, size_t windows)
{
    SpanCounts counts;
    // Reads up to p[s + 23], so the caller must keep windows at or below the list size minus 23.
    for (size_t s = 0; s < windows; s++) {
        for (int m = shortestRun; m <= longestRun; m++) {
            bool symmetric = true;
            for (int k = 0; k < m; k++)
                symmetric = symmetric && p[s + k] + p[s + m - 1 - k] == p[s] + p[s + m - 1];
            counts.runs[m - shortestRun] += symmetric ? 1 : 0;
        }
        // Added for every window, symmetric or not, so a window skipped or scanned twice shows
        // even where no run begins. As a sum it does not depend on how the list is cut.
        counts.mix += primeMix(p[s]);
    }
    return counts;
}

// Stands in as the sink's callback where only the counts matter and the sets themselves are
// dropped.
void ignoreSet(void*, int, uint64_t, const int32_t*)
{
}

// Puts all the lengths and the mix into one string, so a single failed comparison shows the whole
// table.
std::string runsText(const SpanCounts& counts)
{
    std::string text;
    for (int m = shortestRun; m <= longestRun; m++)
        text += " " + std::to_string(m) + ":" + std::to_string(counts.runs[m - shortestRun]);
    return text + " mix " + hex16(counts.mix);
}

// The scan's runs and mix against the reference, with each build of the scan, the
// list scanned whole and in pieces that overlap by 23 primes, as the workers scan it.
void expectRunsMatch(const std::vector<uint64_t>& list, const std::string& what)
{
    // The test on the size keeps the unsigned subtraction from wrapping for lists under 24
    // numbers.
    const SpanCounts expected = referenceRuns(list, list.size() >= 24 ? list.size() - 23 : 0);
    for (bool portable : {true, false}) {
        const bool avx2 = usePortableScan(portable);
        if (!portable && !avx2)
            break;
        // 0 stands for the whole list in one call, and 24 is the smallest piece with a window,
        // exactly one per call.
        for (size_t piece : {size_t{0}, size_t{1000}, size_t{24}}) {
            SpanCounts counts;
            SetSink sink{ignoreSet, nullptr};
            // One SpanCounts collects over all the pieces, so the scan has to add to it and not
            // start it afresh.
            sink.counts = &counts;
            if (piece == 0) {
                scanList(list.data(), static_cast<uint32_t>(list.size()), sink, nullptr);
            } else {
                // A piece of 1000 holds 977 windows, so the next piece starts at 977 and no window
                // is lost or counted twice. The loop stops once fewer than 24 numbers remain,
                // which also keeps a shortened last piece at 24 or more.
                for (size_t at = 0; at + 23 < list.size(); at += piece - 23) {
                    const size_t length = std::min(piece, list.size() - at);
                    scanList(list.data() + at, static_cast<uint32_t>(length), sink, nullptr);
                }
            }
            EXPECT_EQ(runsText(counts), runsText(expected))
                << what << (avx2 ? " (AVX2)" : " (portable)") << ", pieces of " << piece;
        }
    }
    usePortableScan(false);
}

} // namespace

TEST(Scan, RunsOfEveryLengthMatchReference)
{
    struct Range { uint64_t start, stop; };
    const Range ranges[] = {
        {0, 200000},
        {1000000000000, 1000000300000},
        {1000000000000000000, 1000000000000200000},
        {18446744073709551615ull - 200000, 18446744073709551615ull},
    };
    for (const auto& range : ranges) {
        std::vector<uint64_t> list;
        primesieve::generate_primes(range.start, range.stop, &list);
        expectRunsMatch(list, "primes of [" + std::to_string(range.start) + ", " + std::to_string(range.stop) + "]");
    }
    // Runs of every length, up to 24 equal gaps, and blocks of the scan ending inside them.
    const std::vector<std::vector<uint64_t>> gapChoices = {{6}, {2, 4}, {6, 12}, {2, 4, 6}};
    // Seed 0 has only the gap 6, so all of its 2978 windows (3001 numbers less 23) are symmetric
    // at every length. The differing list lengths move the place where the scan's last block ends.
    for (unsigned seed = 0; seed < 4; seed++) {
        std::mt19937_64 random(seed);
        std::vector<uint64_t> gaps(3000 + seed * 777);
        for (auto& gap : gaps)
            gap = gapChoices[seed][random() % gapChoices[seed].size()];
        expectRunsMatch(listFromGaps(1000000007ull, gaps), "made-up gaps, seed " + std::to_string(seed));
    }
    // The list must hold long runs for the table to test them.
    std::vector<uint64_t> list;
    primesieve::generate_primes(0, 200000, &list);
    const SpanCounts real = referenceRuns(list, list.size() - 23);
    // Without these checks the comparisons above could pass on counts that are all zero for real
    // primes.
    EXPECT_GT(real.runs[5 - shortestRun], 0u);
    EXPECT_GT(real.runs[12 - shortestRun], 0u);
}

TEST(Scan, MatchesReferenceOnRealPrimeLists)
{
    struct Range { uint64_t start, stop; };
    const Range ranges[] = {
        {0, 3000000},                                     // begins 2, 3, 5, 7
        {1071000000, 1072000000},                         // holds a set of 16
        {1613900000, 1613910000},                         // and another one
        {1000000000000, 1000003000000},
        {1000000000000000000, 1000000000002000000},
        {18446744073709551615ull - 3000000, 18446744073709551615ull},
    };
    for (const auto& range : ranges) {
        std::vector<uint64_t> list;
        primesieve::generate_primes(range.start, range.stop, &list);
        expectScanMatches(list, "primes of [" + std::to_string(range.start) + ", "
                              + std::to_string(range.stop) + "]");
    }
}

TEST(Scan, MatchesReferenceOnListsDenseWithSets)
{
    // Gaps of only two or three sizes make symmetric runs of every size common,
    // with blocks of the scan ending inside sets.
    const std::vector<std::vector<uint64_t>> gapChoices = {{2, 4}, {6, 12}, {2, 4, 6}};
    // The remainder picks {6, 12} for seeds 1 and 4, {2, 4, 6} for 2 and 5, and {2, 4} for 3 and
    // 6. Fixed seeds make a failure repeatable.
    for (unsigned seed = 1; seed <= 6; seed++) {
        const auto& choices = gapChoices[seed % gapChoices.size()];
        std::mt19937_64 random(seed);
        std::vector<uint64_t> gaps(5000 + seed * 777);
        for (auto& gap : gaps)
            gap = choices[random() % choices.size()];
        expectScanMatches(listFromGaps(1000000007ull * seed, gaps), "seed " + std::to_string(seed));
    }
}

TEST(Scan, MadeUpListsThatHoldWhatMatters)
{
    // The gaps read the same from both ends around the middle 30, which is what makes the 24
    // numbers symmetric. Any stretch centred on that 30 is symmetric too, such as the inner 15
    // gaps of a set of 16.
    const std::vector<uint64_t> set24Gaps = {2, 10, 6, 4, 8, 12, 6, 4, 2, 10, 14, 30,
                                             14, 10, 2, 4, 6, 12, 8, 4, 6, 10, 2};
    // The inner 16 starts at index 4, and window 4 needs 28 numbers. The four extra gaps supply
    // just that; with 24 numbers alone the inner set is not reported.
    std::vector<uint64_t> withTail = set24Gaps;
    withTail.insert(withTail.end(), {18, 22, 26, 34});
    struct Case { std::string what; std::vector<uint64_t> list; };
    // The 30 equal gaps make 31 numbers and so 8 windows, each symmetric for 24, 16 and 15 at
    // once. The last three cases have no window and must produce no files.
    const Case cases[] = {
        {"exactly 24 primes forming a set", listFromGaps(101, set24Gaps)},
        {"a set of 24 and its inner 16 four windows later", listFromGaps(101, withTail)},
        {"16 equal gaps: a 16 and a 15 with one first prime", listFromGaps(7, std::vector<uint64_t>(30, 30))},
        {"23 primes: no window", listFromGaps(101, std::vector<uint64_t>(22, 6))},
        {"one prime", {2}},
        {"empty", {}},
    };
    for (const auto& c : cases)
        expectScanMatches(c.list, c.what);

    // The made-up lists must really hold what their names say.
    const Expected inner = referenceSets(cases[1].list);
    EXPECT_EQ(inner.lines24.substr(0, 4), "101:");
    // list[4] is 101 + 2 + 10 + 6 + 4 = 123, so the first line for 16 has to begin with 123.
    EXPECT_EQ(inner.lines16.substr(0, inner.lines16.find(':')), std::to_string(cases[1].list[4]));
    const Expected equal = referenceSets(cases[2].list);
    EXPECT_EQ(equal.lines16.substr(0, 2), "7:");
    EXPECT_EQ(equal.lines15.substr(0, 2), "7:");
}

TEST(Scan, ShortListLeavesScanPositionAndFiles)
{
    ScratchFolder folder;
    SearchState state;
    // An arbitrary mark that no scan of five primes would produce, so any write to the position is
    // noticed.
    state.scanPos = 777;
    state.primes = {2, 3, 5, 7, 11};
    scanWindows(state);
    EXPECT_EQ(state.scanPos.load(), 777u);
    EXPECT_TRUE(state.checking);
    EXPECT_FALSE(std::filesystem::exists("assocprim15.txt"));
}
