#!/usr/bin/env bash
# The stops of the real program in a terminal: no memory for the list (an
# address-space limit) and an error of primesieve (a preloaded library makes
# primesieve's iterator throw primesieve's own error). Row 8 says why, start.txt
# and the result files stay as they were, the program idles on, still retrying a
# sync that failed, and the terminal gets its cursor back when it is ended.
#   stops.sh path/to/assocprim path/to/libprimesieveFailure.so
source "$(dirname "$0")/lib.sh"
need tmux strace prlimit

[ $# -ge 1 ] && [ -f "$1" ] || fail "usage: stops.sh path/to/assocprim path/to/libprimesieveFailure.so"
failure=$(realpath "$1")

startValue=1999999553
firstValue=$(checkpointAfter $startValue)
noMemory='Поиск остановлен: не хватило памяти; start.txt сохранен.'
sieveError='Поиск остановлен: ошибка primesieve; start.txt сохранен.'

# Each row: what | how the program is started | the notice | start.txt once
# stopped | the sets of 16 the run adds before it stops | how it is ended.
# The list of an interval takes some 750 MB, so 400 MB of address space leaves
# the first interval without storage; primesieve fails halfway into the second.
failsAt=$((firstValue + 1000000000))
stops=(
    "no memory for the first interval's list|prlimit --as=400000000|$noMemory|$startValue||C-c"
    "primesieve fails in the second interval|env LD_PRELOAD=$failure SIEVE_FAILS_AT=$failsAt|$sieveError|$firstValue|3144269839|C-c"
    "primesieve fails after the first interval's sync failed|strace -f -qq -y -o $scratch/stopstrace.log -E LD_PRELOAD=$failure -E SIEVE_FAILS_AT=$failsAt -e trace=fsync,write -e inject=fsync:error=EIO:when=1|$sieveError|$firstValue|3144269839|kill"
)

{ setLine 16 1071065111 && setLine 16 1613902561; } >"$scratch/earlier16" ||
    fail "primesieve does not confirm the sets of 16 below 2e9"

stopCase() {
    local what start notice value added ending
    IFS='|' read -r what start notice value added ending <<<"$1"
    local name=stop${start%% *} context="$what" run pid first
    run=$scratch/$name
    mkdir -p "$run"
    printf '%s' "$startValue" >"$run/start.txt"
    cp "$scratch/earlier16" "$run/assocprim16.txt"
    cp "$run/assocprim16.txt" "$scratch/$name.expected16"
    for first in $added; do
        setLine 16 "$first" >>"$scratch/$name.expected16" || fail "primesieve does not confirm the set of 16 at $first"
    done
    # shellcheck disable=SC2086
    startPane "$name" "$run" $start
    pid=$(panePid "$name")

    waitFor 120 eval 'readScreen "$name"; [[ ${rows[8]} = "Поиск остановлен"* ]]' ||
        fail "$context: row 8 did not say the search stopped within 120 s:$(screenText)"
    # A retried sync lands within a tick or two of the stop.
    waitFor 10 eval 'readScreen "$name"; [ "${rows[8]}" = "$notice" ] && holds "$run/start.txt" "$value"' ||
        fail "$context: row 8 should say \"$notice\" and start.txt hold $value, start.txt is $(show "$run/start.txt"):$(screenText)"
    local stoppedAt
    stoppedAt=$(clockOf)
    # It idles on: the clock goes on for three ticks, and nothing changes.
    waitFor 20 eval 'readScreen "$name"; [ "$(clockOf)" != "$stoppedAt" ] && [ "$(secondsOfClock)" -ge $(($(secondsOf "$stoppedAt") + 6)) ]' ||
        fail "$context: the clock stopped after the stop:$(screenText)"
    [ ! -e "$scratch/tmux/$name/status" ] || fail "$context: the program should idle, it ended with status $(cat "$scratch/tmux/$name/status")"
    [ "${rows[8]}" = "$notice" ] || fail "$context: row 8 should still say \"$notice\":$(screenText)"
    holds "$run/start.txt" "$value" || fail "$context: start.txt should stay $value, it is $(show "$run/start.txt")"
    cmp -s "$run/assocprim16.txt" "$scratch/$name.expected16" ||
        fail "$context: assocprim16.txt should be $(show "$scratch/$name.expected16"), it is $(show "$run/assocprim16.txt")"
    # A checkpoint that moved is counted in count.txt, written before start.txt.
    local files="assocprim16.txt start.txt "
    if [ "$value" != "$startValue" ]; then
        files="assocprim16.txt count.txt start.txt "
        grep -q "^checkpoint $value " "$run/count.txt" ||
            fail "$context: count.txt should count the primes below $value: $(show "$run/count.txt")"
    fi
    [ "$(ls "$run" | tr '\n' ' ')" = "$files" ] ||
        fail "$context: the folder should hold only $files, it holds $(ls "$run" | tr '\n' ' ')"

    # Under strace: the first interval's checkpoint was held at the start for the
    # failed sync, and the sync retried while idle let the stop's own checkpoint land.
    if [ -f "$scratch/$name.log" ]; then
        local written
        written=$(grep -o 'start\.txt\.tmp>, "[0-9]*"' "$scratch/$name.log" | grep -o '[0-9]*"$' | tr -d '"' | uniq | tr '\n' ' ')
        [ "$written" = "$startValue $firstValue " ] ||
            fail "$context: the checkpoints written should be $startValue (held) then $firstValue, strace saw $written"
    fi

    if [ "$ending" = C-c ]; then
        tm send-keys -t "$name" C-c
        waitFor 20 test -s "$scratch/tmux/$name/status" || fail "$context: the program did not end on Ctrl+C"
        [ "$(cat "$scratch/tmux/$name/status")" = 130 ] ||
            fail "$context: the program should die of SIGINT (status 130), its status is $(cat "$scratch/tmux/$name/status")"
        readScreen "$name"
        [ "$cursorShown" = 1 ] && [ "$cursorX,$cursorY" = 0,9 ] ||
            fail "$context: after Ctrl+C the cursor should be shown at column 0 of row 9:$(screenText)"
    else
        stopProgram "$pid"
    fi
}

secondsOf() {
    local h=${1%%:*} rest=${1#*:}
    echo $((10#$h * 3600 + 10#${rest%:*} * 60 + 10#${rest#*:}))
}

secondsOfClock() {
    secondsOf "$(clockOf)"
}

main() {
    tmuxPrepare
    inParallel 3 stopCase "${stops[@]}"
    passed "${#stops[@]} stops: row 8 says why, start.txt and the files kept, the program idles"
}

main
