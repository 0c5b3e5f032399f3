#!/usr/bin/env bash
# SIGKILL at random moments, the program restarted in the same folder after each
# kill, against an uninterrupted run of one worker over the same intervals.
#   randomKills.sh path/to/assocprim [workers [seed]]
# A failure names the seed; passing it again repeats the same kill moments.
# shellcheck source=tests/program/lib.sh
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
# The checkpoints the kills left behind: a restart searches again from each.
restarts=()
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
    restarts+=("$value")
    bad=$(badResultLines "$killed")
    [ -z "$bad" ] || fail "seed $seed, $1: result lines are not whole: $bad"
}

# linesBelow FILE LIMIT: the distinct lines of FILE whose first prime is below LIMIT.
linesBelow() {
    [ ! -f "$1" ] || awk -F: -v limit="$2" '$1 + 0 < limit + 0' "$1" | sort -u
}

main() {
    killed=$scratch/killed
    mkdir "$killed"
    local began took moment k pid refPid ref=$scratch/reference

    # The uninterrupted run of one worker goes alongside; it is stopped once it has
    # passed the killed runs' last checkpoint, so it has searched the interval they had begun.
    mkdir "$ref"
    programArgs=(--threads 1 "${testPriority[@]}")
    startProgram "$ref"
    refPid=$lastPid
    programArgs=(--threads "$workers" "${testPriority[@]}")

    # The first run lasts until a random moment after its first checkpoint; how
    # long that took sets the range of the other kill moments.
    began=$(nowMs)
    startProgram "$killed"
    pid=$lastPid
    waitFor 120 test -e "$killed/start.txt" || fail "no start.txt within 120 s from an empty folder"
    took=$(($(nowMs) - began))
    moment=$(randomBelow "$took")
    sleepMs "$moment"
    stopProgram "$pid"
    checkAfterKill "kill 1 ($((took + moment)) ms after the start)"

    for ((k = 2; k <= kills; k++)); do
        moment=$(randomBelow $((2 * took)))
        startProgram "$killed"
        pid=$lastPid
        sleepMs "$moment"
        stopProgram "$pid"
        checkAfterKill "kill $k ($moment ms after the start)"
    done

    local final=$lastValue
    waitFor 600 eval 'value=$(checkpointValue "$ref/start.txt") && ((value > final))' ||
        fail "the uninterrupted run did not get past $final within 600 s"
    stopProgram "$refPid"

    local size file limit=$((final & ~1)) line first bad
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
        cmp -s <(linesBelow "$killed/$file" "$limit") <(linesBelow "$ref/$file" "$limit") ||
            fail "seed $seed: below $limit (the last checkpoint's interval) the killed runs' $file should hold the same sets as the uninterrupted run's; only in the killed runs: $(comm -23 <(linesBelow "$killed/$file" "$limit") <(linesBelow "$ref/$file" "$limit") | tr -d '\r' | tr '\n' ';'), only in the uninterrupted run: $(comm -13 <(linesBelow "$killed/$file" "$limit") <(linesBelow "$ref/$file" "$limit") | tr -d '\r' | tr '\n' ';')"
        bad=$(comm -23 <(linesBelow "$killed/$file" 18446744073709551615) <(linesBelow "$ref/$file" 18446744073709551615) | tr -d '\r' | tr '\n' ';')
        [ -z "$bad" ] || fail "seed $seed: the killed runs' $file holds lines the uninterrupted run did not find: $bad"
        # A line may repeat only where a restart searched again: at or above a checkpoint a kill left.
        if [ -f "$killed/$file" ]; then
            bad=$(awk -F: -v restarts="${restarts[*]}" '
                BEGIN { n = split(restarts, r, " ") }
                seen[$0]++ == 1 {
                    again = 0
                    for (i = 1; i <= n; i++) if (r[i] + 0 <= $1 + 0) again = 1
                    if (!again) print NR ": " $1
                }' "$killed/$file")
            [ -z "$bad" ] || fail "seed $seed: $file repeats lines below every checkpoint a kill left: $bad"
        fi
    done
    local moves
    read -ra moves <<<"$history"
    passed "seed $seed, $workers workers: $kills kills, start.txt moved ${#moves[@]} times up to $final; the sets below $limit match an uninterrupted run"
}

main
