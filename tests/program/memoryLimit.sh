#!/usr/bin/env bash
# The default number of workers under a memory limit: the program runs near 2^64
# in a cgroup of its own limited to 6 GiB (v2 under /sys/fs/cgroup, or v1 under
# the memory controller's cgroup of this script), chooses as many workers as fit
# and is not killed; --max-threads caps them and keeps the bound. Exit 77 (a skip)
# where no cgroup can be made here.
#   memoryLimit.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"

limit=$((6 * 1024 * 1024 * 1024))
# About 1560 MiB a worker at this height (the workers benchmark): 3 fit into 6 GiB, 4 do not.
height=18000000000000000000
fitting=3
# 24 intervals: every worker gets a run of 8, long enough for its sieve to grow to its peak.
to=18000000048000000000
# The primes below each bound, as primecount counts them.
piHeight=415582957615112220
piTo=415582958697736454

cgroup=
limitFile=
peakFile=

# makeCgroup: a cgroup with the memory limit, in cgroup, or false.
makeCgroup() {
    local name=assocprim-test-$$ mount root path
    if [ "$(stat -fc %T /sys/fs/cgroup 2>/dev/null)" = cgroup2fs ]; then
        # The root's controllers are the system's to choose: only where memory is given to its children.
        grep -qw memory /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || return 1
        mkdir "/sys/fs/cgroup/$name" 2>/dev/null || return 1
        cgroup=/sys/fs/cgroup/$name limitFile=memory.max peakFile=memory.peak
    else
        # The v1 memory controller's mount and this script's cgroup in it; the new
        # cgroup goes under that one, so that whatever limit holds it still does.
        read -r root mount < <(awk '{ for (i = 7; $i != "-"; i++); if ($(i + 1) == "cgroup" && $(i + 3) ~ /(^|,)memory(,|$)/) { print $4, $5; exit } }' /proc/self/mountinfo) || return 1
        path=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3; exit }' /proc/self/cgroup)
        [ -n "$mount" ] && [ -n "$path" ] || return 1
        [ "$root" = / ] || path=${path#"$root"}
        mkdir "$mount$path/$name" 2>/dev/null || return 1
        cgroup=$mount$path/$name limitFile=memory.limit_in_bytes peakFile=memory.max_usage_in_bytes
    fi
    echo "$limit" >"$cgroup/$limitFile" 2>/dev/null || return 1
    [ "$(cat "$cgroup/$limitFile")" = "$limit" ]
}

# Only processes this script started are in the cgroup; once they have ended it can go.
removeCgroup() {
    local pid
    [ -n "$cgroup" ] && [ -d "$cgroup" ] || return 0
    while read -r pid; do
        kill -9 "$pid" 2>/dev/null || true
    done <"$cgroup/cgroup.procs"
    waitFor 30 rmdir "$cgroup" 2>/dev/null || echo "$testName: could not remove $cgroup" >&2
}
trap 'status=$?; removeCgroup; (exit "$status"); cleanup' EXIT

if ! makeCgroup; then
    removeCgroup
    passedAll=1
    echo "$testName: skipped, no cgroup with a memory limit can be made here (needs root and a writable cgroup file system)"
    exit 77
fi

# runLimited FOLDER ARGUMENTS...: the program in FOLDER inside the cgroup, its output in
# FOLDER.out; pid in lastPid, a child of this shell so that its status can be waited for.
runLimited() {
    local folder=$1
    shift
    mkdir -p "$folder"
    (cd "$folder" && echo "$BASHPID" >"$cgroup/cgroup.procs" && exec "$program" --batch "$@") </dev/null >"$folder.out" 2>&1 &
    lastPid=$!
}

# firstLine FOLDER: the batch run's first line, which names the workers it runs.
firstLine() {
    head -n 1 "$1.out"
}

processors=$(nproc)
expected=$((processors < fitting ? processors : fitting))

# ---- the default: as many workers as the limit holds, to the range's end ----
caseDefault() {
    local work=$scratch/default context="6 GiB cgroup, default workers" status=0 line peak
    local run=$work/ranges/$height-$to
    # A range of a WORK whose pi.txt holds primecount's counts at its bounds, worked
    # out once: counted afresh with the few workers that fit, they would take minutes.
    mkdir -p "$work"
    printf 'from %s\nto %s\nwidth %s\n' "$height" "$to" $((to - height)) >"$work/plan.txt"
    { piCacheLine "$height" "$piHeight" && piCacheLine "$to" "$piTo"; } >"$work/pi.txt"
    runLimited "$run" --from "$height" --to "$to"
    waitFor 20 test -s "$run.out" || fail "$context: no first line within 20 s"
    line=$(firstLine "$run")
    [[ $line =~ ^'assocprim: '([0-9]+)' worker' ]] || fail "$context: the first line should name the workers: \"$line\""
    ((BASH_REMATCH[1] == expected)) ||
        fail "$context: $expected workers fit into 6 GiB here ($processors processors), the program runs ${BASH_REMATCH[1]}: \"$line\""
    [[ $line == *'6144 MiB this process may use'* ]] || fail "$context: the first line should name the cgroup's limit: \"$line\""
    waitFor 280 ended "$lastPid" || fail "$context: not done within 280 s"
    wait "$lastPid" 2>/dev/null || status=$?
    peak=$(($(cat "$cgroup/$peakFile" 2>/dev/null || echo 0) >> 20))
    [ "$status" = 0 ] || fail "$context: the program should end with status 0, it ended with $status (137: killed for memory; peak $peak MiB):$(printf '\n%s' "$(cat "$run.out")")"
    grep -qx 'done' "$run/range.txt" && grep -qx "pi $((piTo - piHeight))" "$run/range.txt" ||
        fail "$context: range.txt should say done, with pi $((piTo - piHeight)): $(show "$run/range.txt")"
    echo "$testName: $expected workers, peak $peak MiB of 6144" >&2
}

# ---- --max-threads: a cap below what fits is kept, one above it is lowered ----
caseCap() {
    local cap want run line context
    for cap in 2 8; do
        want=$((cap < expected ? cap : expected)) run=$scratch/cap$cap context="6 GiB cgroup, --max-threads $cap"
        runLimited "$run" --max-threads "$cap" --from "$height" --to "$to"
        waitFor 20 test -s "$run.out" || fail "$context: no first line within 20 s"
        kill -TERM "$lastPid"
        waitFor 30 ended "$lastPid" || fail "$context: did not end on SIGTERM"
        line=$(firstLine "$run")
        if ! [[ $line =~ ^'assocprim: '([0-9]+)' worker' ]] || ((BASH_REMATCH[1] != want)); then
            fail "$context: the program should run $want workers: \"$line\""
        fi
    done
}

caseDefault
caseCap
passed "in a 6 GiB cgroup: $expected workers near 2^64, not killed; --max-threads 2 and 8 kept within it"
