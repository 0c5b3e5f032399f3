#!/usr/bin/env bash
# A second run of a range, as from another host that shares the folder, is kept out
# by the range's record lock alone: it runs in a network namespace of its own, where
# the host's own lock (an abstract socket) is not seen. An endless search's folder
# gets no lock file, not even from a range refused there.
#   hostLock.sh path/to/assocprim   (needs root for unshare; skipped with 77 without it)
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"
need unshare

if ! unshare -n true 2>/dev/null; then
    echo "$testName: skipped, unshare -n needs root"
    passedAll=1
    exit 77
fi

# moved FILE TEXT: FILE holds other than TEXT.
moved() {
    [ "$(cat "$1")" != "$2" ]
}

# filesIn FOLDER: the names of its files, in order.
filesIn() {
    find "$1" -mindepth 1 -printf '%f\n' | sort | tr '\n' ' '
}

main() {
    local range=$scratch/range first
    mkdir "$range"
    # A range of some minutes for one worker: it runs while the others try it.
    first=$( (cd "$range" && exec "$program" --batch --threads 1 "${testPriority[@]}" --from 0 --to 1e12) </dev/null >"$scratch/first.out" 2>&1 & echo $!)
    waitFor 60 test -s "$range/start.txt" || fail "the first run wrote no start.txt: $(cat "$scratch/first.out")"

    # Row: the command's prefix (none, or unshare -n for another host) | what it says.
    # A run let in by mistake is ended soon, so that the test fails rather than hangs.
    local rows=(
        "|another search is running in this folder"
        "unshare -n|another search holds this range's folder"
    )
    local row prefix says words status output
    for row in "${rows[@]}"; do
        IFS='|' read -r prefix says <<<"$row"
        read -r -a words <<<"$prefix"
        status=0
        output=$(cd "$range" && timeout 30 ${words[@]+"${words[@]}"} "$program" --batch --threads 1 "${testPriority[@]}" --from 0 --to 1e12 2>&1) || status=$?
        [ "$status" = 2 ] || fail "${prefix:-this host}: a second run of the range should exit 2, it exited $status: $output"
        [[ $output == *"$says"* ]] || fail "${prefix:-this host}: a second run should say \"$says\": $output"
    done
    ! ended "$first" || fail "the first run ended while the others tried its range: $(cat "$scratch/first.out")"
    stopProgram "$first"

    # Once the first run has ended, a run from the other host takes the range.
    local second
    second=$( (cd "$range" && exec unshare -n "$program" --batch --threads 1 "${testPriority[@]}" --from 0 --to 1e12) </dev/null >"$scratch/second.out" 2>&1 & echo $!)
    local before
    before=$(cat "$range/start.txt")
    waitFor 60 moved "$range/start.txt" "$before" ||
        fail "the run from the other host did not go on with the range: $(cat "$scratch/second.out")"
    stopProgram "$second"

    # An endless search: no lock file, neither its own nor from a range refused there.
    local endless=$scratch/endless
    mkdir "$endless"
    first=$( (cd "$endless" && exec "$program" --batch --threads 1 "${testPriority[@]}") </dev/null >"$scratch/endless.out" 2>&1 & echo $!)
    waitFor 60 test -s "$endless/start.txt" || fail "the endless search wrote no start.txt: $(cat "$scratch/endless.out")"
    stopProgram "$first"
    status=0
    output=$(cd "$endless" && "$program" --batch --threads 1 "${testPriority[@]}" --from 0 --to 1e12 2>&1) || status=$?
    if [ "$status" != 2 ] || [[ $output != *"search without a range"* ]]; then
        fail "a range in an endless search's folder should be refused with 2, it exited $status: $output"
    fi
    [[ $(filesIn "$endless") != *range* ]] || fail "the endless search's folder should hold no file of a range: $(filesIn "$endless")"

    passed "a second run of a range refused on this host and from another network namespace by the record lock; none in an endless search's folder"
}

main "$@"
