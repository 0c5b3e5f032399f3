#!/usr/bin/env bash
# SIGKILL at random moments, the program restarted in the same folder after each
# kill, against an uninterrupted run of one worker over the same intervals: the
# files are a prefix of the uninterrupted run's, byte for byte (no line lost, none
# twice), and a kill costs at most the intervals under way (with many workers the
# journal keeps the ones finished; the interval trace says what each run began).
#   randomKills.sh path/to/assocprim [workers [seed]]
# A failure names the seed; passing it again repeats the same kill moments.
# The conditions handed to waitFor are single-quoted: eval reads them at each try.
# shellcheck source=tests/program/lib.sh disable=SC2016
source "$(dirname "$0")/lib.sh"

workers=${1:-1}
seed=${2:-$(($(date +%s%N) % 32768))}
RANDOM=$seed
kills=20

randomBelow() {
    echo $(((RANDOM * 32768 + RANDOM) % $1))
}

sleepMs() {
    sleep "$(($1 / 1000)).$(printf '%03d' $(($1 % 1000)))"
}

# The checkpoints of a search from 0, from primesieve.
chain=(0)
inChain() {
    while ((chain[-1] < $1)); do
        chain+=("$(checkpointAfter "${chain[-1]}")")
    done
    ((chain[-1] == $1))
}

lastValue=0
history=
# checkAfterKill WHAT: start.txt is whole, on the chain and not behind its last
# value; every result line is whole.
checkAfterKill() {
    local value bad
    value=$(checkpointValue "$killed/start.txt") ||
        fail "seed $seed, $1: start.txt should hold only the digits of a number, it is $(show "$killed/start.txt") (start.txt so far:$history)"
    ((value >= lastValue)) ||
        fail "seed $seed, $1: start.txt went back from $lastValue to $value (start.txt so far:$history)"
    inChain "$value" ||
        fail "seed $seed, $1: start.txt holds $value, which is not a checkpoint of the search from 0 (start.txt so far:$history)"
    [ "$value" = "$lastValue" ] || history+=" $value"
    lastValue=$value
    bad=$(badResultLines "$killed")
    [ -z "$bad" ] || fail "seed $seed, $1: result lines are not whole: $bad"
}

# What a kill cost, from the trace of the run it ended: kept is what the next run
# need not search (below start.txt, or in the journal), lost what it began and did
# not keep, owed what no run has kept yet of what runs began. At most one interval
# per worker was under way; one finished but not yet journaled is the journal's
# sync, a few milliseconds. A run searches again only what was owed.
maxUnderWay=0
maxFinishedLost=0
checkCost() {
    local run=$1 what=$2 again underWay finished
    traced "$scratch/trace.$run" begin >"$scratch/begun"
    traced "$scratch/trace.$run" "done" >"$scratch/done"
    again=$(comm -12 "$scratch/begun" "$scratch/everBegun" | comm -23 - "$scratch/owed" | tr '\n' ' ')
    [ -z "$again" ] || fail "seed $seed, $what: the run searched again intervals that an earlier run had kept: $again"
    sort -u "$scratch/begun" "$scratch/everBegun" -o "$scratch/everBegun"

    journaled "$killed" >"$scratch/kept"
    awk -v s="$lastValue" '$1 + 0 >= s + 0' "$scratch/begun" | comm -23 - "$scratch/kept" >"$scratch/lost"
    underWay=$(comm -23 "$scratch/lost" "$scratch/done" | wc -l)
    finished=$(comm -12 "$scratch/lost" "$scratch/done" | wc -l)
    ((underWay <= workers)) ||
        fail "seed $seed, $what: $underWay intervals were under way, more than one per worker: $(comm -23 "$scratch/lost" "$scratch/done" | tr '\n' ' ')"
    ((finished <= workers)) ||
        fail "seed $seed, $what: $finished intervals finished but not kept: $(comm -12 "$scratch/lost" "$scratch/done" | tr '\n' ' ')"
    ((underWay <= maxUnderWay)) || maxUnderWay=$underWay
    ((finished <= maxFinishedLost)) || maxFinishedLost=$finished
    sort -u "$scratch/owed" "$scratch/lost" | awk -v s="$lastValue" '$1 + 0 >= s + 0' | comm -23 - "$scratch/kept" >"$scratch/owed.new"
    mv "$scratch/owed.new" "$scratch/owed"
}

main() {
    killed=$scratch/killed
    mkdir "$killed"
    local began took moment k pid refPid ref=$scratch/reference
    : >"$scratch/everBegun"
    : >"$scratch/owed"

    # The uninterrupted run of one worker goes alongside.
    mkdir "$ref"
    programArgs=(--threads 1 "${testPriority[@]}")
    startProgram "$ref"
    refPid=$lastPid
    programArgs=(--threads "$workers" "${testPriority[@]}")

    # The first run lasts until a random moment after its first checkpoint; how
    # long that took sets the range of the other kill moments.
    began=$(nowMs)
    startProgram "$killed" env ASSOCPRIM_TRACE="$scratch/trace.1"
    pid=$lastPid
    waitFor 120 test -e "$killed/start.txt" || fail "no start.txt within 120 s from an empty folder"
    took=$(($(nowMs) - began))
    moment=$(randomBelow "$took")
    sleepMs "$moment"
    stopProgram "$pid"
    checkAfterKill "kill 1 ($((took + moment)) ms after the start)"
    checkCost 1 "kill 1"

    for ((k = 2; k <= kills; k++)); do
        moment=$(randomBelow $((2 * took)))
        startProgram "$killed" env ASSOCPRIM_TRACE="$scratch/trace.$k"
        pid=$lastPid
        sleepMs "$moment"
        stopProgram "$pid"
        checkAfterKill "kill $k ($moment ms after the start)"
        checkCost "$k" "kill $k"
    done

    # The uninterrupted run goes on past every line the killed runs wrote.
    local final=$lastValue size file top=$lastValue first
    for size in 15 16 24; do
        file=$killed/assocprim$size.txt
        [ -s "$file" ] || continue
        first=$(tail -n 1 "$file" | cut -d : -f 1)
        ((first < top)) || top=$((first + 1))
    done
    waitFor 600 eval 'value=$(checkpointValue "$ref/start.txt") && ((value > top))' ||
        fail "the uninterrupted run did not get past $top within 600 s"
    stopProgram "$refPid"

    local line bad
    for size in 15 16 24; do
        file=assocprim$size.txt
        # The uninterrupted run's own lines: sets by the definition, ascending, once each.
        if [ -f "$ref/$file" ]; then
            bad=$(awk -F: '$1 + 0 <= previous { print NR ": " $0 } { previous = $1 + 0 }' "$ref/$file")
            [ -z "$bad" ] || fail "uninterrupted run: $file is not in ascending order of first primes, once each: $bad"
            while IFS=: read -r first line; do
                cmp -s <(printf '%s:%s\n' "$first" "$line") <(setLine "$size" "$first") ||
                    fail "uninterrupted run: \"$first:${line%$'\r'}\" in $file is not the set of $size primes from $first"
            done <"$ref/$file"
        fi
        # The killed runs' file: the uninterrupted run's first lines, byte for byte, and all of those below start.txt.
        cmp -s <(cat "$killed/$file" 2>/dev/null) <(head -c "$(if [ -f "$killed/$file" ]; then wc -c <"$killed/$file"; else echo 0; fi)" "$ref/$file" 2>/dev/null) ||
            fail "seed $seed: the killed runs' $file should be the start of the uninterrupted run's, byte for byte; it is $(show "$killed/$file"), the uninterrupted run's $(show "$ref/$file")"
        cmp -s <(awk -F: -v limit="$final" '$1 + 0 < limit + 0' "$ref/$file" 2>/dev/null) \
            <(awk -F: -v limit="$final" '$1 + 0 < limit + 0' "$killed/$file" 2>/dev/null) ||
            fail "seed $seed: below start.txt's $final the killed runs' $file should hold every line of the uninterrupted run's; it is $(show "$killed/$file")"
    done
    local moves
    read -ra moves <<<"$history"
    passed "seed $seed, $workers workers: $kills kills, start.txt moved ${#moves[@]} times up to $final; the files are the uninterrupted run's; a kill cost at most $maxUnderWay intervals under way and $maxFinishedLost finished"
}

main
