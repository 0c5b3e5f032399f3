#!/usr/bin/env bash
# Writes to a result file that already holds a line, made to fail under strace:
# the line already there stays (its set, found again, is not written twice), the
# new line waits and lands whole, in order, and no line is glued onto half of
# another, even when the half could not be cut off.
#   failedWrites.sh path/to/assocprim
source "$(dirname "$0")/lib.sh"
need strace prlimit

chain=(0)
for i in 1 2; do
    chain[i]=$(checkpointAfter "${chain[i - 1]}")
done
setLine 16 1071065111 >"$scratch/earlier16" || fail "primesieve does not confirm the set of 16 at 1071065111"
earlierBytes=$(wc -c <"$scratch/earlier16")

# Each row: what | strace's options beyond the path filter | the file size limit
# (soft) the run starts under, raised once strace has made its failure, or "".
failures=(
    "its write fails with the disk full|-e trace=write -e inject=write:error=ENOSPC:when=1|"
    "a look at the file fails twice, then its write|-e trace=write,newfstatat,statx,stat,lstat -e inject=newfstatat,statx,stat,lstat:error=EIO:when=1..2 -e inject=write:error=ENOSPC:when=1|"
    "a write stops halfway at the size limit and the half cannot be cut off|-e trace=write,ftruncate,truncate -e inject=ftruncate,truncate:error=EIO:when=1|$((earlierBytes + 30))"
)

failureCase() {
    local what straceOptions limit
    IFS='|' read -r what straceOptions limit <<<"$1"
    local folder=$scratch/${what//[^a-z]/} context="assocprim16.txt holding a line, $what" run tracer pid value
    run=$folder/run
    mkdir -p "$run"
    cp "$scratch/earlier16" "$run/assocprim16.txt"
    local prefix=()
    [ -z "$limit" ] || prefix=(prlimit "--fsize=$limit:unlimited")
    # shellcheck disable=SC2086
    startProgram "$run" strace -f -o "$folder/strace.log" -P assocprim16.txt -P "$run/assocprim16.txt" \
        $straceOptions "${prefix[@]}"
    tracer=$lastPid
    waitFor 120 eval 'grep -qs INJECTED "$folder/strace.log" || ended $tracer' ||
        fail "$context: strace made no call fail within 120 s"
    ! ended "$tracer" ||
        fail "$context: the program ended before strace made a call fail: $(grep -E '^[0-9]+ +\+\+\+' "$folder/strace.log" | tail -n 1)"
    pid=$(cat "/proc/$tracer/task/$tracer/children")
    pid=${pid%% *}
    [ -z "$limit" ] || prlimit --pid "$pid" --fsize=unlimited:unlimited || fail "$context: could not lift the size limit"

    waitFor 120 eval 'value=$(checkpointValue "$run/start.txt") && ((value >= ${chain[2]}))' ||
        fail "$context: start.txt did not reach ${chain[2]} within 120 s, it is $(show "$run/start.txt")"
    stopProgram "$pid"
    waitFor 30 ended "$tracer" || fail "$context: strace did not end with the program"

    local bad
    bad=$(badResultLines "$run")
    [ -z "$bad" ] || fail "$context: $bad"
    # The line already there, the run's first set, then its other sets, one line
    # each, in order: at least those below the checkpoint, and no others.
    local first needed=0 found=1
    for first in "${sets16[@]}"; do
        ((first >= (value & ~1))) || needed=$((needed + 1))
    done
    cp "$scratch/earlier16" "$folder/expected16"
    for first in "${sets16[@]:1}" end; do
        if ((found >= needed)) && cmp -s "$run/assocprim16.txt" "$folder/expected16"; then
            return 0
        fi
        [ "$first" = end ] || setLine 16 "$first" >>"$folder/expected16" ||
            fail "primesieve does not confirm the set of 16 at $first"
        found=$((found + 1))
    done
    fail "$context: assocprim16.txt should hold the line it had, then the sets below start.txt's $value (and perhaps a few more) in order, once each, it is $(show "$run/assocprim16.txt")"
}

main() {
    inParallel 3 failureCase "${failures[@]}"
    passed "lines kept and written whole after ${#failures[@]} kinds of failed writes"
}

main
