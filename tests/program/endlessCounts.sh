#!/usr/bin/env bash
# The endless search's folder keeps, in count.txt, the counts of its primes from
# where the folder began up to each checkpoint start.txt may hold. Stopped by
# SIGTERM, killed and stopped again, with four workers and with one, its line at
# start.txt's last value holds primesieve's count of the primes from there, and the
# runs that a range over the same span records.
#   endlessCounts.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"

origin=1000000000000000
folder=$scratch/endless
mkdir "$folder"
printf %s "$origin" >"$folder/start.txt"

# checkpointsPast VALUE: start.txt holds a checkpoint above VALUE.
checkpointsPast() {
    local value
    value=$(checkpointValue "$folder/start.txt") && ((value > $1))
}

# runFor THREADS SIGNAL: the endless search in the folder until start.txt has moved twice, then SIGNAL.
runFor() {
    local at
    at=$(checkpointValue "$folder/start.txt") || fail "start.txt is $(show "$folder/start.txt")"
    lastPid=$( (cd "$folder" && exec "$program" --batch --threads "$1" "${testPriority[@]}") </dev/null >"$scratch/run.out" 2>&1 & echo $!)
    waitFor 120 checkpointsPast "$at" ||
        fail "with $1 workers start.txt did not pass $at within 120 s; the program said $(show "$scratch/run.out")"
    at=$(checkpointValue "$folder/start.txt") || fail "start.txt is $(show "$folder/start.txt")"
    waitFor 120 checkpointsPast "$at" ||
        fail "with $1 workers start.txt did not pass $at within 120 s; the program said $(show "$scratch/run.out")"
    kill "-$2" "$lastPid"
    waitFor 30 ended "$lastPid" || fail "with $1 workers the search did not end on SIG$2"
}
runFor 4 TERM
runFor 4 KILL
runFor 1 TERM

last=$(checkpointValue "$folder/start.txt") || fail "start.txt is $(show "$folder/start.txt")"
grep -qx "origin $origin" "$folder/count.txt" || fail "count.txt should begin at $origin: it is $(show "$folder/count.txt")"
line=$(grep "^checkpoint $last " "$folder/count.txt") || fail "count.txt has no line for start.txt's $last: it is $(show "$folder/count.txt")"
primes=$(primesieve "$origin" $((last - 1)) -c -q) || fail "primesieve cannot count the primes of [$origin, $last)"
read -r -a fields <<<"$line"
if [ "${fields[2]}" != primes ] || [ "${fields[3]}" != "$primes" ]; then
    fail "count.txt should count primesieve's $primes primes in [$origin, $last): its line is $line"
fi

# The same span as a range: the same runs.
range=$scratch/range
mkdir "$range"
(cd "$range" && exec "$program" --batch --threads 4 --from "$origin" --to "$last") </dev/null >"$scratch/range.out" 2>&1 ||
    fail "the range [$origin, $last) failed: $(show "$scratch/range.out")"
rangeRuns=$(awk '$1 == "runs" { printf " %s", $3 }' "$range/range.txt")
endlessRuns=$(printf ' %s' "${fields[@]:5:22}")
[ "$rangeRuns" = "$endlessRuns" ] ||
    fail "count.txt's runs at $last should be those of the range [$origin, $last):$rangeRuns; they are$endlessRuns"

passed "after three stops count.txt holds the $primes primes of [$origin, $last) and the range's runs"
