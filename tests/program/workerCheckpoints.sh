#!/usr/bin/env bash
# Many workers, one checkpoint: start.txt never passes a line that is not written
# and synced, whatever order the workers finish in. A failed sync of the first
# result line, a result file blocked by a folder, and a kill at a rewrite of
# start.txt, each with four workers, against the lines one worker writes.
#   workerCheckpoints.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"
need strace

workers=4
programArgs=(--threads "$workers" "${testPriority[@]}")


# expectBelow FOLDER VALUE CONTEXT: the sets FOLDER's files hold below VALUE, once
# each and in order, are those one worker writes for the range [0, VALUE).
expectBelow() {
    local folder=$1 value=$2 context=$3 ref=$scratch/reference-$2 size file
    if [ ! -d "$ref" ]; then
        mkdir "$ref"
        (cd "$ref" && "$program" --batch --threads 1 --from 0 --to "$value" >/dev/null) ||
            fail "$context: one worker's run over [0, $value) failed"
    fi
    for size in 15 16 24; do
        file=assocprim$size.txt
        cmp -s <([ ! -f "$folder/$file" ] || awk -F: -v limit="$value" '$1 + 0 < limit + 0 && !seen[$0]++' "$folder/$file") \
            <([ ! -f "$ref/$file" ] || cat "$ref/$file") ||
            fail "$context: below start.txt's $value, $file should hold what one worker writes, $(show "$ref/$file"); it holds $(show "$folder/$file")"
    done
    local bad
    bad=$(badResultLines "$folder")
    [ -z "$bad" ] || fail "$context: $bad"
}

# The first result file's first sync fails: the first checkpoint stays at 0,
# the later ones go on once a sync succeeds. A folder in the journal's place keeps
# the journal's own syncs out of the count (the search goes on without it).
failedSync() {
    local run=$scratch/sync context="four workers, the first sync of assocprim16.txt fails" written pid
    mkdir -p "$run/journal.txt"
    startProgram "$run" strace -f -y -o "$scratch/sync.log" -e trace=fsync,write,/^rename \
        -e inject=fsync:error=EIO:when=1
    pid=$lastPid
    waitFor 120 eval '[ "$(grep -c "start\.txt\.tmp>, \"" "$scratch/sync.log" 2>/dev/null)" -ge 3 ]' ||
        fail "$context: no three checkpoints written within 120 s"
    # The program first: strace killed alone leaves it searching, beside the cases after this one.
    stopProgram "$(pgrep -P "$pid")"
    stopProgram "$pid"
    grep -m 1 'fsync(' "$scratch/sync.log" | grep -q 'assocprim16\.txt>) = -1 EIO.*INJECTED' ||
        fail "$context: the first fsync should be assocprim16.txt's, failed: $(grep -m 1 'fsync(' "$scratch/sync.log")"
    mapfile -t written < <(grep -o 'start\.txt\.tmp>, "[0-9]*"' "$scratch/sync.log" | grep -o '[0-9]*"$' | tr -d '"')
    [ "${written[0]}" = 0 ] ||
        fail "$context: the first checkpoint should stay at 0 for the unsynced line of the first interval, strace saw ${written[*]}"
    local value previous=0
    for value in "${written[@]:1}"; do
        ((value >= previous)) || fail "$context: start.txt went back: ${written[*]}"
        inChain "$value" || fail "$context: $value is not a checkpoint of the search from 0: ${written[*]}"
        previous=$value
    done
    value=$(checkpointValue "$run/start.txt") || fail "$context: start.txt is $(show "$run/start.txt")"
    expectBelow "$run" "$value" "$context"
}

# assocprim16.txt is a folder for a few seconds: every interval goes on, its
# lines wait, and start.txt stays at 0 until they are written.
blockedFile() {
    local run=$scratch/blocked context="four workers, assocprim16.txt a folder for 3 s" pid value
    mkdir -p "$run/assocprim16.txt"
    startProgram "$run"
    pid=$lastPid
    waitFor 60 test -e "$run/start.txt" || fail "$context: no start.txt within 60 s"
    local until=$(($(nowMs) + 3000))
    while (($(nowMs) < until)); do
        holds "$run/start.txt" 0 || fail "$context: start.txt should stay \"0\" while the lines wait, it is $(show "$run/start.txt")"
        sleep 0.05
    done
    rmdir "$run/assocprim16.txt"
    waitFor 60 eval '! holds "$run/start.txt" 0' || fail "$context: start.txt did not move on once the folder was gone"
    sleep 1
    stopProgram "$pid"
    value=$(checkpointValue "$run/start.txt") || fail "$context: start.txt is $(show "$run/start.txt")"
    inChain "$value" || fail "$context: $value is not a checkpoint of the search from 0"
    expectBelow "$run" "$value" "$context"
}

# A kill at the third rename, count.txt's of the second checkpoint (it is replaced
# before start.txt each time): start.txt holds the first, with every line below it
# written.
killedRewrite() {
    local run=$scratch/killed context="four workers, killed at the third rename" value tracer
    mkdir -p "$run"
    startProgram "$run" strace -f -o "$scratch/killed.log" -e trace=/^rename -e inject=rename:signal=KILL:when=3
    tracer=$lastPid
    waitFor 120 ended "$tracer" || fail "$context: the program was not killed within 120 s"
    [ "$(grep -c 'rename' "$scratch/killed.log")" -ge 3 ] || fail "$context: strace saw fewer than three renames"
    value=$(checkpointValue "$run/start.txt") || fail "$context: start.txt is $(show "$run/start.txt")"
    inChain "$value" || fail "$context: $value is not a checkpoint of the search from 0"
    expectBelow "$run" "$value" "$context"
}

failedSync
blockedFile
killedRewrite
passed "with $workers workers start.txt stayed behind lines not synced or not written, and below it the files hold what one worker writes"
