#!/usr/bin/env bash
# A checkpoint never passes a result line that is not known to be on disk: the
# result file is synced, successfully, before start.txt is renamed into place;
# while its sync fails, start.txt stays at the interval of its oldest line, and
# row 8 says so, until a sync succeeds at a later interval's end.
#   durableResults.sh path/to/assocprim
source "$(dirname "$0")/lib.sh"
need strace tmux

# Below 6e9 only sets of 16 are found, at least one in each of the first three
# intervals, so each interval's end makes three fsyncs: assocprim16.txt's, the
# temporary checkpoint's and the folder's.
chain=(0)
for i in 1 2 3; do
    chain[i]=$(checkpointAfter "${chain[i - 1]}")
done

# Each row: what | which fsyncs fail (strace's when=) | how many of them | the
# checkpoints written, in order.
syncCases=(
    "every sync succeeds||0|${chain[1]} ${chain[2]} ${chain[3]}"
    "the first interval's sync fails|1|1|0 ${chain[2]} ${chain[3]}"
    "the syncs of the first two intervals fail|1..4+3|2|0 0 ${chain[3]}"
)

syncCase() {
    local what fails failures expected
    IFS='|' read -r what fails failures expected <<<"$1"
    local name=sync${fails//[^0-9]/}x folder run context="$what" options written
    folder=$scratch/$name run=$scratch/$name/run
    mkdir -p "$run"
    options=(-f -y -o "$folder/strace.log" -e trace=fsync,write,/^rename)
    [ -z "$fails" ] || options+=(-e "inject=fsync:error=EIO:when=$fails")
    startPane "$name" "$run" strace "${options[@]}"
    local pid
    pid=$(panePid "$name")

    # The numbers written to start.txt.tmp, one per interval's end, in order.
    local -a expect
    read -ra expect <<<"$expected"
    waitFor 120 eval '[ "$(grep -c "start\.txt\.tmp>, \"" "$folder/strace.log" 2>/dev/null)" -ge ${#expect[@]} ]' ||
        fail "$context: no ${#expect[@]} checkpoints written within 120 s"
    written=$(grep -o 'start\.txt\.tmp>, "[0-9]*"' "$folder/strace.log" | head -n ${#expect[@]} | grep -o '[0-9]*"$' | tr -d '"' | tr '\n' ' ')
    [ "$written" = "$expected " ] ||
        fail "$context: the checkpoints written should be $expected, strace saw $written"

    # The failures fell on assocprim16.txt's syncs, one at each interval's end.
    local syncs16 failed16
    syncs16=$(grep -c 'fsync([0-9]*<[^>]*/assocprim16\.txt>)' "$folder/strace.log" || true)
    failed16=$(grep -c 'fsync([0-9]*<[^>]*/assocprim16\.txt>) = -1 EIO.*INJECTED' "$folder/strace.log" || true)
    ((syncs16 >= ${#expect[@]} && failed16 == failures)) ||
        fail "$context: strace should show $failures failed fsyncs of assocprim16.txt among at least ${#expect[@]}, it shows $failed16 of $syncs16"

    local bad
    bad=$(badResultLines "$run")
    [ -z "$bad" ] || fail "$context: $bad"
    stopProgram "$pid"
}

# The screen while a sync fails: the first interval's end is held up in its
# rename, after the failed sync, long enough to read row 8 and start.txt.
heldScreen() {
    local run=$scratch/held/run context="a failed sync, seen on the screen" pid
    mkdir -p "$run"
    startPane held "$run" strace -f -o "$scratch/held/strace.log" -e trace=fsync,/^rename \
        -e inject=fsync:error=EIO:when=1 -e inject=/^rename:delay_exit=4000000:when=1
    pid=$(panePid held)
    waitFor 120 eval 'readScreen held; [ -n "${rows[8]}" ]' ||
        fail "$context: row 8 stayed empty for 120 s:$(screenText)"
    waitFor 3 holds "$run/start.txt" 0 ||
        fail "$context: start.txt should be \"0\" after the first interval, it is $(show "$run/start.txt")"
    [ "${rows[8]}" = 'Запись на диск не подтверждена, start.txt ждет.' ] ||
        fail "$context: row 8 should say \"Запись на диск не подтверждена, start.txt ждет.\":$(screenText)"
    waitFor 120 eval 'readScreen held; [ -z "${rows[8]}" ]' ||
        fail "$context: row 8 should be cleared once a sync has succeeded:$(screenText)"
    waitFor 10 eval '! holds "$run/start.txt" 0' ||
        fail "$context: start.txt should move on once a sync has succeeded, it is $(show "$run/start.txt")"
    stopProgram "$pid"
}

main() {
    tmuxPrepare
    inParallel 3 syncCase "${syncCases[@]}"
    heldScreen
    passed "checkpoints held back for ${#syncCases[@]} patterns of failed syncs, and row 8 while they fail"
}

main
