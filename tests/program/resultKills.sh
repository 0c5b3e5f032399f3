#!/usr/bin/env bash
# SIGKILL on entry to the open or the write of a result line, then a restart in
# the same folder: no torn line, and no set below the checkpoint missing, either
# right after the kill or after the restarted run has gone on.
#   resultKills.sh path/to/assocprim
source "$(dirname "$0")/lib.sh"
need strace

chain=(0)
for i in 1 2 3; do
    chain[i]=$(checkpointAfter "${chain[i - 1]}")
done
((chain[3] < 6000000000)) || fail "the third checkpoint from 0 should lie below 6e9, primesieve gives ${chain[3]}"

# Each row: what | strace's name for the call | which of the calls on assocprim16.txt.
# The first line creates the file; each later line opens it twice (the create
# refused, then the append); the sync at an interval's end opens it once more.
killCalls=(
    "the open that creates the file for the first line|openat|1"
    "the write of the first line|write|1"
    "the open for the second line|openat|2"
    "the write of the second line|write|2"
    "the write of the first line of the second interval|write|3"
    "the write of the last line below 6e9|write|5"
)

# checkFolder RUN CONTEXT: whole lines only, and every set below start.txt's interval there.
checkFolder() {
    local run=$1 context=$2 bad value=0
    bad=$(badResultLines "$run")
    [ -z "$bad" ] || fail "$context: $bad"
    if [ -e "$run/start.txt" ]; then
        value=$(checkpointValue "$run/start.txt") || fail "$context: start.txt is $(show "$run/start.txt")"
    fi
    expectedLines $((value & ~1)) >"$run.expected"
    local missing
    missing=$(comm -23 <(sort -u "$run.expected") <(sort -u "$run/assocprim16.txt" 2>/dev/null) | tr -d '\r' | tr '\n' ';')
    [ -z "$missing" ] || fail "$context: start.txt is $value, yet assocprim16.txt lacks the sets below it: $missing"
    local extra
    extra=$(comm -13 <(expectedLines 6000000000 | sort -u) <(sort -u "$run/assocprim16.txt" 2>/dev/null) | tr -d '\r' | tr '\n' ';')
    [ -z "$extra" ] || fail "$context: assocprim16.txt holds lines that are no set of 16 below 6e9: $extra"
}

killCase() {
    local what syscall when
    IFS='|' read -r what syscall when <<<"$1"
    local folder=$scratch/kill-$syscall-$when context="kill at $what" tracer pid
    local run=$folder/run
    mkdir -p "$run"
    startProgram "$run" strace -f -o "$folder/strace.log" -e "trace=$syscall" -P assocprim16.txt -P "$run/assocprim16.txt" \
        -e "inject=$syscall:signal=KILL:when=$when"
    tracer=$lastPid
    waitFor 120 ended "$tracer" || fail "$context: the program was not killed within 120 s"
    grep -qs '+++ killed by SIGKILL +++' "$folder/strace.log" ||
        fail "$context: the program ended, but not by the kill (strace log: $(tail -n 3 "$folder/strace.log" | tr '\n' ';'))"
    checkFolder "$run" "$context, before the restart"

    # The restarted run searches on past the third checkpoint from 0.
    startProgram "$run"
    pid=$lastPid
    waitFor 120 eval 'value=$(checkpointValue "$run/start.txt") && ((value >= ${chain[3]}))' ||
        fail "$context: after the restart start.txt did not reach ${chain[3]} within 120 s, it is $(show "$run/start.txt")"
    stopProgram "$pid"
    checkFolder "$run" "$context, after the restart"
}

main() {
    inParallel 3 killCase "${killCalls[@]}"
    passed "no torn or lost line after a kill at each of ${#killCalls[@]} calls of a result line"
}

main
