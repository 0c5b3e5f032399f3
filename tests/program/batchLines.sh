#!/usr/bin/env bash
# The last line of a batch run: the speed over the whole run from the numbers the
# workers finished, not 0 for a range done within seconds; for a range stopped
# before done, the time left at that speed, which agrees with what start.txt says
# is left.
#   batchLines.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"

from=1000000000000
workers=4
# The most a stop leaves finished above start.txt: a run of 4 intervals per worker below 10^13.
aheadMost=$((workers * 4 * 2000000000))

# lastLine FILE: the line, and its parts in checkpoint, speed, left (seconds, or empty).
lastLine() {
    line=$(tail -n 1 "$1")
    local pattern='^assocprim: [a-z ]+ after [0-9]+:[0-5][0-9]:[0-5][0-9], checkpoint ([0-9]+), [0-9]+\.[0-9]% of \[[0-9]+, [0-9]+\), ([0-9]+) \* 10\^9 numbers per hour over the run(, ([0-9]+):([0-5][0-9]):([0-5][0-9]) left at that speed)?, sets of 24: [0-9]+, of 16: [0-9]+, of 15: [0-9]+(, intervals searched: [0-9]+, from the journal: [0-9]+)?$'
    [[ $line =~ $pattern ]] || return 1
    checkpoint=${BASH_REMATCH[1]} speed=${BASH_REMATCH[2]} left=
    [ -z "${BASH_REMATCH[3]}" ] ||
        left=$((10#${BASH_REMATCH[4]} * 3600 + 10#${BASH_REMATCH[5]} * 60 + 10#${BASH_REMATCH[6]}))
}

# passedFour FOLDER: its start.txt lies past the range's first four intervals.
passedFour() {
    local value
    value=$(checkpointValue "$1/start.txt") && ((value > from + 4 * 2000000000))
}

main() {
    local folder=$scratch/short status=0 line checkpoint speed left to
    # One interval: done within a second, where whole seconds made the speed 0.
    to=$((from + 2000000000))
    mkdir "$folder"
    (cd "$folder" && exec "$program" --batch --threads "$workers" "${testPriority[@]}" --from "$from" --to "$to") </dev/null >"$scratch/short.out" 2>&1 ||
        status=$?
    [ "$status" = 0 ] || fail "a range of one interval: status $status, expected 0: $(show "$scratch/short.out")"
    if ! lastLine "$scratch/short.out" || [[ $line != 'assocprim: done '* ]]; then
        fail "a range of one interval: the last line should be \"assocprim: done after ...\" with the speed over the run: $(show "$scratch/short.out")"
    fi
    ((speed > 0)) || fail "a range done within seconds: the speed over the run is 0: $line"
    [ -z "$left" ] || fail "a range done: no time left belongs on its last line: $line"

    # A thousand intervals, stopped once start.txt has moved: the time left at the
    # speed printed is the range's numbers not finished, at most those above start.txt,
    # at least those less what the workers finished ahead of it.
    folder=$scratch/stopped
    to=$((from + 1000 * 2000000000))
    mkdir "$folder"
    local pid
    pid=$( (cd "$folder" && exec "$program" --batch --threads "$workers" "${testPriority[@]}" --from "$from" --to "$to") </dev/null >"$scratch/stopped.out" 2>&1 & echo $!)
    waitFor 120 passedFour "$folder" ||
        fail "a range of a thousand intervals: start.txt did not pass four intervals within 120 s"
    kill -TERM "$pid"
    waitFor 30 ended "$pid" || fail "a range of a thousand intervals: no end within 30 s of SIGTERM"
    if ! lastLine "$scratch/stopped.out" || [[ $line != 'assocprim: stopped before done '* ]] || [ -z "$left" ]; then
        fail "a range stopped: the last line should be \"assocprim: stopped before done after ...\" with the time left: $(show "$scratch/stopped.out")"
    fi
    ((speed > 0)) || fail "a range stopped: the speed over the run is 0: $line"
    # left s at speed * 10^9 an hour, both rounded: within a hundredth and a second's worth.
    awk -v left="$left" -v speed="$speed" -v to="$to" -v c="$checkpoint" -v ahead="$aheadMost" 'BEGIN {
        numbers = left * speed * 1e9 / 3600
        slack = (to - c) / 100 + speed * 1e9 / 3600
        exit !(numbers <= to - c + slack && numbers >= to - c - ahead - slack)
    }' || fail "a range stopped at start.txt $checkpoint: $left s left at $speed * 10^9 an hour is not what is left of [.., $to): $line"
    passed "the speed over the run of a short range is not 0; a range stopped says the time left, in agreement with start.txt"
}

main
