// The fixed status screen: title and clock on row 0, the interval on row 1,
// progress on row 2, speed on row 3, counts of sets on rows 4 to 6, and on row 8
// a notice while the search has stopped, result lines wait to be written, the
// checkpoint is held back, a result file ends in text the program left alone, or
// fewer workers run than were asked for.
#pragma once

#include <cstdint>

#include "engine/clock.h"
#include "engine/searchState.h"

constexpr int timerPeriodMs = 2000;

/// What the screen keeps between ticks: the clock, which counts ticks, the notice shown,
/// and with many workers the counts behind row 3's speed.
struct ScreenState {
    int32_t elapsedSeconds = 0;
    int32_t elapsedMinutes = 0;
    int32_t elapsedHours = 0;
    bool countLabelsDrawn = false;
    StopReason shownReason = StopReason::none;
    uint32_t shownWaiting = 0;
    bool shownHeld = false;
    bool shownSyncHeld = false;
    uint32_t shownRewrites = 0;
    unsigned shownStarted = 0;
    uint32_t shownForeignEnds = 0;
    int shownNoticeColumns = 0;
    RateWindow speedWindow;
    int shownSpeedColumns = 0;
};

/// Writes the title at the output position and the clock "0:00:00" at column 49 of row 0.
void drawTitle();

/// One tick at `nowMs` on the monotonic clock: advances the clock by two seconds and
/// redraws what the state asks for.
void drawTick(SearchState& state, ScreenState& screen, int64_t nowMs);

/// The timer's procedure: one tick over the program's search state.
void onTimer();
