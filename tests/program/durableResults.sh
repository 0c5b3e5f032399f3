#!/usr/bin/env bash
# A checkpoint never reaches the disk ahead of the result lines of its interval:
# the result file is synced before start.txt is renamed into place.
#   durableResults.sh path/to/assocprim
source "$(dirname "$0")/lib.sh"
need strace

main() {
    run=$scratch/run
    mkdir "$run"
    startProgram "$run" strace -f -qq -o "$scratch/calls" -e trace=openat,close,fsync,rename
    waitFor 120 test -e "$run/start.txt" || fail "no start.txt after 120 s from an empty folder"
    waitFor 10 grep -q 'rename("start.txt.tmp", "start.txt")' "$scratch/calls" ||
        fail "strace saw no rename of start.txt.tmp"

    # The first interval's calls in order: which fd is open on the result file (fds are
    # reused once closed), an fsync of it, then the rename.
    verdict=$(awk '
        /openat\(/ { if (match($0, /= [0-9]+$/)) { n = substr($0, RSTART + 2); if ($0 ~ /"assocprim16\.txt"/) fd[n] = 1; else delete fd[n] } }
        /close\(/ { if (match($0, /close\([0-9]+\)/)) delete fd[substr($0, RSTART + 6, RLENGTH - 7)] }
        /fsync\(/ { if (match($0, /fsync\([0-9]+\)/)) { n = substr($0, RSTART + 6, RLENGTH - 7); if (n in fd) synced = 1 } }
        /rename\("start\.txt\.tmp", "start\.txt"\)/ { print (synced ? "synced" : "not synced"); exit }
    ' "$scratch/calls")
    [ "$verdict" = synced ] ||
        fail "empty folder: assocprim16.txt should be fsynced before the first checkpoint's rename, strace saw: $verdict"
    [ -s "$run/assocprim16.txt" ] || fail "no sets of 16 written in the first interval"
    passed "result file synced before the checkpoint"
}

main
