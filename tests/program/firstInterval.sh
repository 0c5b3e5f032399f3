#!/usr/bin/env bash
# The first interval from nothing: the checkpoint and the result files it leaves,
# against values worked out with the primesieve command from the definition.
#   firstInterval.sh path/to/assocprim
source "$(dirname "$0")/lib.sh"

main() {
    run=$scratch/run
    mkdir "$run"
    startProgram "$run"
    pid=$lastPid
    # The program has started the second interval's sieve when start.txt appears;
    # its first set lies far into that interval.
    waitFor 120 test -e "$run/start.txt" || fail "no start.txt after 120 s from an empty folder"
    stopProgram "$pid"

    expectedStart=$(checkpointAfter 0)
    [ "$expectedStart" = 1999999553 ] || fail "primesieve gives the 23rd prime from the top of [0, 2e9] as $expectedStart, expected 1999999553"
    holds "$run/start.txt" "$expectedStart" ||
        fail "empty folder: start.txt after the first interval should be \"$expectedStart\" (no line end), it is $(show "$run/start.txt")"

    { setLine 16 1071065111 && setLine 16 1613902561; } >"$scratch/expected16" ||
        fail "primesieve does not confirm the sets of 16 at 1071065111 and 1613902561"
    cmp -s "$run/assocprim16.txt" "$scratch/expected16" ||
        fail "empty folder: assocprim16.txt after the first interval should be $(show "$scratch/expected16"), it is $(show "$run/assocprim16.txt")"

    for size in 15 24; do
        [ ! -e "$run/assocprim$size.txt" ] ||
            fail "empty folder: there is no set of $size below 2e9, yet assocprim$size.txt is $(show "$run/assocprim$size.txt")"
    done
    [ ! -e "$run/start.txt.tmp" ] || fail "start.txt.tmp is left after the first checkpoint"
    passed "start.txt $expectedStart, two sets of 16"
}

main
