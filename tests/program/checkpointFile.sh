#!/usr/bin/env bash
# What start.txt is, kept as it is: a start.txt made read-only is not replaced
# (row 8 says so) until it is writable again, and a link in its place stays a
# link while the file it points to is replaced.
#   checkpointFile.sh path/to/assocprim
source "$(dirname "$0")/lib.sh"
need tmux

startValue=1999999553
chain=("$startValue")
# onChain VALUE: VALUE is a checkpoint of the search from startValue.
onChain() {
    while ((chain[-1] < $1)); do
        chain+=("$(checkpointAfter "${chain[-1]}")")
    done
    ((chain[-1] == $1))
}
heldNotice='start.txt не заменен, повтор после интервала.'

readOnlyCase() {
    local run=$scratch/readOnly/run context="start.txt made read-only" pid value
    mkdir -p "$run"
    printf '%s' "$startValue" >"$run/start.txt"
    chmod 0444 "$run/start.txt"
    startPane readOnly "$run"
    pid=$(panePid readOnly)
    waitFor 120 eval 'readScreen readOnly; [ "${rows[8]}" = "$heldNotice" ]' ||
        fail "$context: row 8 should say \"$heldNotice\" after an interval:$(screenText)"
    holds "$run/start.txt" "$startValue" ||
        fail "$context: start.txt should still hold $startValue, it is $(show "$run/start.txt")"
    [ "$(stat -c %a "$run/start.txt")" = 444 ] ||
        fail "$context: start.txt should still be read-only (444), it is $(stat -c %a "$run/start.txt")"
    [ ! -e "$run/start.txt.tmp" ] || fail "$context: start.txt.tmp is left"

    chmod 0644 "$run/start.txt"
    waitFor 120 eval '! holds "$run/start.txt" "$startValue"' ||
        fail "$context: start.txt did not move on within 120 s of being made writable"
    value=$(checkpointValue "$run/start.txt") || fail "$context: start.txt is $(show "$run/start.txt")"
    onChain "$value" || fail "$context: start.txt holds $value, no checkpoint of the search from $startValue"
    waitFor 5 eval 'readScreen readOnly; [ -z "${rows[8]}" ]' ||
        fail "$context: row 8 should be cleared once a checkpoint has landed:$(screenText)"
    stopProgram "$pid"
}

# Each row: what | the link's target, from the run folder | what the target holds first.
links=(
    "a link to a file in another folder|../elsewhere/kept.txt|$startValue"
    "a link to a file not made yet|../elsewhere/kept.txt|"
    "a link to a link|../elsewhere/link.txt|$startValue"
)

linkCase() {
    local what target before
    IFS='|' read -r what target before <<<"$1"
    local folder=$scratch/${what//[^a-z]/} context="start.txt as $what" run pid value expected
    run=$folder/run
    mkdir -p "$run" "$folder/elsewhere"
    [ -z "$before" ] || printf '%s' "$before" >"$folder/elsewhere/kept.txt"
    [[ $target != *link.txt ]] || ln -s kept.txt "$folder/elsewhere/link.txt"
    ln -s "$target" "$run/start.txt"
    startProgram "$run"
    pid=$lastPid
    expected=$(checkpointAfter "${before:-0}")
    waitFor 120 holds "$folder/elsewhere/kept.txt" "$expected" ||
        fail "$context: the file it points to should hold $expected after an interval, it is $(show "$folder/elsewhere/kept.txt")"
    stopProgram "$pid"
    [ -L "$run/start.txt" ] && [ "$(readlink "$run/start.txt")" = "$target" ] ||
        fail "$context: start.txt should still be a link to $target, it is $(show "$run/start.txt")"
    [[ $target != *link.txt ]] || [ "$(readlink "$folder/elsewhere/link.txt")" = kept.txt ] ||
        fail "$context: elsewhere/link.txt should still be a link to kept.txt, it is $(show "$folder/elsewhere/link.txt")"
    local left
    left=$(find "$run" "$folder/elsewhere" -name '*.tmp')
    [ -z "$left" ] || fail "$context: temporary files are left: $left"
}

main() {
    tmuxPrepare
    readOnlyCase
    inParallel 3 linkCase "${links[@]}"
    passed "a read-only start.txt kept until writable; ${#links[@]} links kept, their targets replaced"
}

main
