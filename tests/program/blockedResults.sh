#!/usr/bin/env bash
# A result file that cannot be written: its lines wait, the screen counts them,
# start.txt stays at the interval of the oldest; once the obstacle is gone they
# land in order and the search's checkpoint moves on.
#   blockedResults.sh path/to/assocprim
source "$(dirname "$0")/lib.sh"
need strace tmux

chain=(0)
for i in 1 2 3; do
    chain[i]=$(checkpointAfter "${chain[i - 1]}")
done
((chain[3] < 6000000000)) || fail "the third checkpoint from 0 should lie below 6e9, primesieve gives ${chain[3]}"

# Each row: what stands in the place of assocprim16.txt | how to make it | for how
# many interval ends it stays | the lines then waiting.
obstacles=(
    "a folder|mkdir|1|2"
    "a link to /dev/full|ln -s /dev/full|1|2"
    "a folder, for two interval ends|mkdir|2|3"
)

blockedCase() {
    local what make held waiting
    IFS='|' read -r what make held waiting <<<"$1"
    local name=blocked${make//[^a-z]/}$held folder run context="assocprim16.txt as $what" after
    folder=$scratch/$name run=$scratch/$name/run
    mkdir -p "$run"
    $make "$run/assocprim16.txt"
    # The fsync of the folder in the rewrite after the last blocked interval is
    # held up 5 s: time to see the screen and take the obstacle away while the
    # next interval has not begun. Each interval's end replaces count.txt, then
    # start.txt, each synced with its folder: four fsyncs.
    startPane "$name" "$run" strace -f -o "$folder/strace.log" -e trace=fsync,/^rename \
        -e inject=fsync:delay_exit=5000000:when=$((4 * held))
    waitFor 120 eval '[ "$(grep -c "rename(\"start.txt.tmp\"" "$folder/strace.log" 2>/dev/null)" -ge "$held" ]' ||
        fail "$context: no $held rewrites of start.txt within 120 s"
    holds "$run/start.txt" 0 ||
        fail "$context: after $held interval(s) with lines waiting from the first, start.txt should be \"0\", it is $(show "$run/start.txt")"
    waitFor 4 eval 'readScreen "$name"; [ "${rows[8]}" = "Строк ждут записи: $waiting." ]' ||
        fail "$context: after $held interval(s) row 8 should say \"Строк ждут записи: $waiting.\":$(screenText)"
    [ "$cursorX,$cursorY" = 0,7 ] || fail "$context: the cursor should be parked at row 7:$(screenText)"
    holds "$run/start.txt" 0 || fail "$context: start.txt should still be \"0\", it is $(show "$run/start.txt")"

    rm -r "$run/assocprim16.txt"
    # The next interval's end writes its checkpoint: the lines have landed.
    waitFor 120 eval '! holds "$run/start.txt" 0' ||
        fail "$context: start.txt did not move on within 120 s of the obstacle's removal"
    after=${chain[held + 1]}
    holds "$run/start.txt" "$after" ||
        fail "$context: after the obstacle's removal the next interval's end should write $after to start.txt, it is $(show "$run/start.txt")"
    expectedLines "$after" >"$folder/expected16"
    cmp -s "$run/assocprim16.txt" "$folder/expected16" ||
        fail "$context: assocprim16.txt should hold the sets below $after in order: $(show "$folder/expected16"), it is $(show "$run/assocprim16.txt")"
    local size
    for size in 15 24; do
        [ ! -e "$run/assocprim$size.txt" ] || fail "$context: assocprim$size.txt should not exist, it is $(show "$run/assocprim$size.txt")"
    done
    waitFor 5 eval 'readScreen "$name"; [ -z "${rows[8]}" ]' ||
        fail "$context: row 8 should be cleared once the lines are written:$(screenText)"
}

main() {
    tmuxPrepare
    inParallel 3 blockedCase "${obstacles[@]}"
    passed "the waiting lines landed in order after each of ${#obstacles[@]} obstacles"
}

main
