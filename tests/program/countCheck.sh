#!/usr/bin/env bash
# A range's count of primes checked against primecount. A record edited by hand so
# that the count below the range's last checkpoint is one short: the run that ends
# the range says both counts in one sentence and exits 1, range.txt says failed and
# not done, with both counts; a second run in the folder says the same. Set aside as
# docs/cluster.md says, the range searched again is done. Ranges of a WORK keep the
# counts at their bounds in WORK/pi.txt, which the next range takes from there, and
# a damaged line there is counted again.
#   countCheck.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"

from=1000000000000000
to=1000000006000000
primes=$(primesieve "$from" $((to - 1)) -c -q) || fail "primesieve cannot count the primes of [$from, $to)"

# runRange FOLDER OUT [FROM TO]: the range (by default [from, to)) in FOLDER to its end, what it says in OUT; its status.
runRange() {
    (cd "$1" && exec "$program" --batch --threads 2 --from "${3:-$from}" --to "${4:-$to}") </dev/null >"$2" 2>&1
}

# hasLines FILE LINE...: FILE holds each LINE whole.
hasLines() {
    local file=$1 line
    shift
    for line; do
        grep -qxF -- "$line" "$file" || return 1
    done
}

sound=$scratch/sound
mkdir "$sound"
runRange "$sound" "$scratch/sound.out" || fail "a sound run of [$from, $to) failed: $(show "$scratch/sound.out")"
hasLines "$sound/range.txt" "pi $primes" "primes $primes" 'done' ||
    fail "a sound run should be done with primes and pi $primes: range.txt is $(show "$sound/range.txt")"

# The record as it stood at the last checkpoint, the count below it one short.
faulty=$scratch/faulty
mkdir "$faulty"
cp "$sound/start.txt" "$faulty/"
for size in 15 16 24; do
    [ ! -f "$sound/assocprim$size.txt" ] || cp "$sound/assocprim$size.txt" "$faulty/"
done
last=$(checkpointValue "$sound/start.txt") || fail "start.txt of the sound run is $(show "$sound/start.txt")"
runs=$(awk '$1 == "runs" { printf " %s", $3 }' "$sound/range.txt")
printf 'from %s\nto %s\ncheckpoint %s primes %s runs%s mix 0000000000000000\ncpuMs 0\nwallMs 0\n' \
    "$from" "$to" "$last" $((primes - 1)) "$runs" >"$faulty/range.txt"

for run in 1 2; do
    status=0
    runRange "$faulty" "$scratch/faulty.out" || status=$?
    [ "$status" = 1 ] || fail "run $run of the range one prime short should exit 1, not $status: $(show "$scratch/faulty.out")"
    sentence="assocprim: the range [$from, $to) listed $((primes - 1)) primes, but primecount counts $primes there"
    grep -qF "$sentence" <(tail -n 1 "$scratch/faulty.out") ||
        fail "run $run of the range one prime short should end with \"$sentence...\": it said $(show "$scratch/faulty.out")"
    if ! hasLines "$faulty/range.txt" failed "pi $primes" "primes $((primes - 1))" || hasLines "$faulty/range.txt" 'done'; then
        fail "run $run of the range one prime short: range.txt should say failed with both counts: it is $(show "$faulty/range.txt")"
    fi
done

# Set aside, nothing deleted, and searched again.
mkdir -p "$scratch/failed"
mv "$faulty" "$scratch/failed/faulty.1"
mkdir "$faulty"
runRange "$faulty" "$scratch/again.out" || fail "the range searched again failed: $(show "$scratch/again.out")"
hasLines "$faulty/range.txt" 'done' "pi $primes" ||
    fail "the range searched again should be done: range.txt is $(show "$faulty/range.txt")"
[ -f "$scratch/failed/faulty.1/range.txt" ] || fail "the folder set aside lost its record"

# Two adjacent ranges of a WORK: the second takes the bound they share from pi.txt.
work=$scratch/work
mkdir -p "$work/ranges/$from-$to" "$work/ranges/$to-$((2 * to - from))"
printf 'from %s\nto %s\nwidth %s\n' "$from" $((2 * to - from)) $((to - from)) >"$work/plan.txt"
runRange "$work/ranges/$from-$to" "$scratch/work1.out" || fail "the first range of the WORK failed: $(show "$scratch/work1.out")"
if [ "$(grep -c . "$work/pi.txt")" != 2 ] || ! grep -qE "^$to [0-9]+ [0-9a-f]{16}\$" "$work/pi.txt"; then
    fail "WORK/pi.txt should hold the counts at the first range's two bounds: it is $(show "$work/pi.txt")"
fi
runRange "$work/ranges/$to-$((2 * to - from))" "$scratch/work2.out" "$to" $((2 * to - from)) ||
    fail "the second range of the WORK failed: $(show "$scratch/work2.out")"
if [ "$(grep -c "^$to " "$work/pi.txt")" != 1 ] || [ "$(grep -c "^$((2 * to - from)) " "$work/pi.txt")" != 1 ]; then
    fail "the second range should take the bound it shares from WORK/pi.txt and add its upper one: it is $(show "$work/pi.txt")"
fi
# A damaged line is passed over and its bound counted again: the range searched once more, set aside first.
sed -i -E "s/^($to [0-9]+ )[0-9a-f]/\\1z/" "$work/pi.txt"
mv "$work/ranges/$to-$((2 * to - from))" "$scratch/failed/second.1"
mkdir "$work/ranges/$to-$((2 * to - from))"
runRange "$work/ranges/$to-$((2 * to - from))" "$scratch/work3.out" "$to" $((2 * to - from)) ||
    fail "the second range searched again failed: $(show "$scratch/work3.out")"
if [ "$(grep -c "^$to " "$work/pi.txt")" != 2 ] || ! hasLines "$work/ranges/$to-$((2 * to - from))/range.txt" 'done'; then
    fail "a damaged line of WORK/pi.txt should be counted again and appended: it is $(show "$work/pi.txt")"
fi

passed "a range one prime short fails with both counts, $((primes - 1)) and $primes, twice; set aside and searched again it is done; WORK/pi.txt keeps the bounds"
