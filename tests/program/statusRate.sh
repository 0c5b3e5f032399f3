#!/usr/bin/env bash
# `status` on a range while it runs, against the range's real end: with 1, 4 and 8
# workers, sampled every 2 s, the share searched and the time left it tells early
# (a quarter of the way), in the middle and late (three quarters) are checked against
# where the range really was then and when it really ended; then a range stopped half
# way (its stop line's share against what status reads of the folder) and run again,
# its journal of finished intervals being the run before's.
#
# Tolerances, on a machine that other work may load: the share within 15 points of the
# share of the run's time gone by (the search goes at an even speed over a range this
# narrow), and the end foretold (sample time + time left) within a quarter of the run's
# time plus 6 s of the real end. Reading start.txt alone, a range shared out among 4
# workers shows about a quarter of its share, and a restart credits itself with the
# journal's intervals.
#   statusRate.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"
need jq awk

from=1000000000000
interval=2000000000

# sample FOLDER PID SAMPLES: status of FOLDER every 2 s while PID runs, a line
# "ms share secondsLeft" each (secondsLeft "null" while unknown) appended to SAMPLES.
sample() {
    local json
    while ! ended "$2"; do
        json=$("$program" status "$1" --json 2>/dev/null) || true
        jq -r --arg ms "$(nowMs)" 'select(.running == true) | "\($ms) \(.searchedPercent / 100) \(.secondsLeft)"' \
            <<<"$json" >>"$3" 2>/dev/null || true
        sleep 2
    done
}

# check WHAT STARTMS ENDMS SHARE0 SAMPLES: the samples nearest a quarter, half and three
# quarters of the way from STARTMS to ENDMS, the share at STARTMS being SHARE0.
check() {
    local what=$1 start=$2 end=$3 share0=$4 samples=$5 fraction
    for fraction in 0.25 0.5 0.75; do
        awk -v what="$what" -v start="$start" -v end="$end" -v share0="$share0" -v f="$fraction" '
            { d = $1 - (start + f * (end - start)); if (d < 0) d = -d; if (best == "" || d < best) { best = d; line = $0 } }
            END {
                if (line == "") { printf "%s: no sample at all\n", what; exit 1 }
                split(line, s, " "); run = end - start
                gone = (s[1] - start) / run; real = share0 + (1 - share0) * gone
                if (best > 0.15 * run + 3000) { printf "%s: no sample near %.0f%% of the run (nearest %.1f s off)\n", what, f * 100, best / 1000; exit 1 }
                # A run writes its first progress.txt 10 s in: before it no rate, no time left.
                if (s[3] == "null" && s[1] - start >= 15000) { printf "%s at %.1f s of %.1f: no time left told\n", what, (s[1] - start) / 1000, run / 1000; exit 1 }
                foretold = s[3] == "null" ? end : s[1] + s[3] * 1000
                err = foretold - end; if (err < 0) err = -err
                diff = s[2] - real; if (diff < 0) diff = -diff
                printf "%s at %.0f%% (%.1f s of %.1f): share %.3f, real %.3f; end foretold %.1f s, real %.1f s\n", what, f * 100, (s[1] - start) / 1000, run / 1000, s[2], real, (foretold - start) / 1000, run / 1000
                if (diff > 0.15) { print "  the share is more than 15 points off"; exit 1 }
                if (err > 0.25 * run + 6000) { print "  the end foretold is more than a quarter of the run off"; exit 1 }
            }' "$samples" || fail "$what: $(tail -1 "$scratch/report") samples: $(tr '\n' ';' <"$samples")"
    done
}

# A range of INTERVALS intervals with WORKERS workers, run to its end.
measure() {
    local workers=$1 intervals=$2 folder=$scratch/range$1 pid start end
    mkdir -p "$folder"
    start=$(nowMs)
    pid=$( (cd "$folder" && exec "$program" --batch --threads "$workers" "${testPriority[@]}" --from "$from" \
        --to $((from + intervals * interval))) </dev/null >"$folder/out.txt" 2>&1 & echo $!)
    sample "$folder" "$pid" "$folder/samples"
    end=$(nowMs)
    grep -q '^assocprim: done' "$folder/out.txt" || fail "the range with $workers workers did not end done: $(show "$folder/out.txt")"
    check "$workers workers" "$start" "$end" 0 "$folder/samples" | tee -a "$scratch/report"
    echo $((end - start)) >"$folder/ms"
}

# One worker first; the others get as many intervals as would take them about 55 s
# at its speed times their number (the first rate comes 10 s into a run).
measure 1 80
perWorker=$((80 * 55000 / $(cat "$scratch/range1/ms")))
measure 4 $((4 * perWorker))
measure 8 $((8 * perWorker))

# ---- stopped half way, and run again ----

folder=$scratch/restart
mkdir -p "$folder"
intervals=$((4 * perWorker))
to=$((from + intervals * interval))
whole=$(cat "$scratch/range4/ms")
start=$(nowMs)
pid=$( (cd "$folder" && exec "$program" --batch --threads 4 "${testPriority[@]}" --from "$from" --to "$to") \
    </dev/null >"$folder/out1.txt" 2>&1 & echo $!)
sleep $((whole / 2000))
kill -TERM "$pid"
waitFor 60 ended "$pid" || fail "the range did not stop within 60 s of SIGTERM"
stopped=$(nowMs)
line=$(grep '^assocprim: stopped before done' "$folder/out1.txt") || fail "no stop line: $(show "$folder/out1.txt")"
lineShare=$(sed -E 's/.*, ([0-9.]+)% of \[.*/\1/' <<<"$line")
folderShare=$("$program" status "$folder" --json | jq -r '.searchedPercent')
# What was finished by the stop, as the whole run's speed tells it.
awk -v a="$lineShare" -v b="$folderShare" -v t=$((stopped - start)) -v whole="$whole" 'BEGIN {
        real = 100 * t / whole
        printf "stopped at %.1f s of about %.1f: the stop line says %.1f %%, status %.1f %%, the time %.1f %%\n", t / 1000, whole / 1000, a, b, real
        if (a - b > 0.2 || b - a > 0.2 || a - real > 20 || real - a > 20) exit 1
    }' | tee -a "$scratch/report" ||
    fail "the stop line's share should be what status reads of the folder and near the share of the time gone by: $(tail -1 "$scratch/report"); $line"
[ -s "$folder/journal.txt" ] || fail "the stop left no journal of the intervals above start.txt"
# start.txt and the journal's intervals above it (each entry: checkpoint, next, ...), read here from the files.
kept=$(awk -v c="$(cat "$folder/start.txt")" -v from="$from" -v to="$to" '
    NR > 1 && $1 >= c && !seen[$1]++ { sum += ($2 < to ? $2 : to) - $1 }
    END { printf "%.1f", 100 * (c - from + sum) / (to - from) }' "$folder/journal.txt")
awk -v a="$lineShare" -v b="$folderShare" -v k="$kept" 'BEGIN { exit !(a - k <= 0.15 && k - a <= 0.15 && b - k <= 0.15 && k - b <= 0.15) }' ||
    fail "the stop line ($lineShare %) and status ($folderShare %) should count start.txt and the journal's intervals above it: $kept %"
stopCheckpoint=$(cat "$folder/start.txt")
# The intervals the journal holds finished above start.txt (where the workers' runs
# stood apart at the stop): the run again must not search them (its interval trace).
awk -v c="$stopCheckpoint" 'NR > 1 && $1 >= c { print "begin " $1 }' "$folder/journal.txt" | sort -u >"$scratch/journaled"
restarted=$(nowMs)
pid=$( (cd "$folder" && ASSOCPRIM_TRACE="$scratch/trace" exec "$program" --batch --threads 4 "${testPriority[@]}" --from "$from" --to "$to") \
    </dev/null >"$folder/out2.txt" 2>&1 & echo $!)
sample "$folder" "$pid" "$folder/samples"
end=$(nowMs)
grep -q '^assocprim: done' "$folder/out2.txt" || fail "the range run again did not end done: $(show "$folder/out2.txt")"
searchedAgain=$(grep -cFxf "$scratch/journaled" "$scratch/trace" || true)
[ "$searchedAgain" = 0 ] ||
    fail "the run again searched $searchedAgain of the $(wc -l <"$scratch/journaled") intervals the journal held finished: $(show "$folder/out2.txt")"
check "4 workers after a restart" "$restarted" "$end" "$(awk -v b="$folderShare" 'BEGIN { print b / 100 }')" "$folder/samples" |
    tee -a "$scratch/report"

passed "status's share and time left against the real end with 1, 4 and 8 workers and after a restart: $(tr '\n' ' ' <"$scratch/report")"
