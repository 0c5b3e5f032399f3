#!/usr/bin/env bash
# SIGKILL aimed at the writes that keep finished work: the journal's (its open,
# the write of an entry, its sync, its rewrite, its removal once a range is done)
# and start.txt's (the open, write, sync and rename of its new copy), with four
# workers on a bounded range, each followed by a restart that finishes the range.
# After the kill start.txt holds a checkpoint of the chain and every line is whole;
# the kill cost at most the intervals under way; the restart searches none of what
# was kept, and leaves the files of one uninterrupted worker, byte for byte.
#   journalKills.sh path/to/assocprim
# The conditions handed to waitFor are single-quoted: eval reads them at each try.
# shellcheck source=tests/program/lib.sh disable=SC2016
source "$(dirname "$0")/lib.sh"
need strace

workers=4
from=0
to=40000000000

# Each row: what | strace's call | the file it is filtered on (renames are not:
# strace's path filter does not see their second path) | which such call | how the
# folder is set up first. In a new folder the first rename is range.txt's; a
# journal that holds a half entry is rewritten at the start, before any new entry.
killCalls=(
    "the open of journal.txt for an entry|openat|journal.txt|3|"
    "the write of an entry|write|journal.txt|2|"
    "the write of a later entry|write|journal.txt|7|"
    "the sync of the journal|fsync|journal.txt|4|"
    "the rename of the journal rewritten at the start|/^rename||1|tornJournal"
    "the removal of the journal once the range is done|unlink|journal.txt|1|"
    "the open of start.txt.tmp|openat|start.txt.tmp|2|"
    "the write of start.txt.tmp|write|start.txt.tmp|3|"
    "the sync of start.txt.tmp|fsync|start.txt.tmp|2|"
    "the rename over start.txt|/^rename||4|"
    "the write of a result line|write|assocprim16.txt|4|"
)


reference=$scratch/reference
mkdir "$reference"
(cd "$reference" && "$program" --batch --threads 1 "${testPriority[@]}" --from $from --to $to >/dev/null) ||
    fail "one worker's run over [$from, $to) failed"

rangeArgs=(--batch --threads "$workers" "${testPriority[@]}" --from "$from" --to "$to")
programArgs=("${rangeArgs[@]}")

# A run stopped by a kill at the same point: the folder of a kill at the eighth
# write of an entry, its journal then cut in the middle of its last entry.
tornJournal() {
    local run=$1 seed=$scratch/seed
    if [ ! -d "$seed" ]; then
        mkdir "$seed"
        startProgram "$seed" strace -f -o /dev/null -e trace=write -P journal.txt -P "$seed/journal.txt" \
            -e inject=write:signal=KILL:when=8
        waitFor 120 ended "$lastPid" || fail "the run to cut a journal from was not killed within 120 s"
        [ -s "$seed/journal.txt" ] || fail "no journal to cut: the seed run left $(find "$seed" -mindepth 1 -printf '%f ')"
        truncate -s -20 "$seed/journal.txt"
    fi
    cp -a "$seed/." "$run/"
}

killCase() {
    local what syscall file when setup
    IFS='|' read -r what syscall file when setup <<<"$1"
    local folder=$scratch/kill-${syscall//[^a-z]/}-${file//[^a-z]/}-$when-$setup context="kill at $what"
    local run=$folder/run value before=0 again
    mkdir -p "$run"
    [ -z "$setup" ] || "$setup" "$run"
    [ ! -f "$run/start.txt" ] || before=$(checkpointValue "$run/start.txt")
    local paths=()
    [ -z "$file" ] || paths=(-P "$file" -P "$run/$file")
    startProgram "$run" env ASSOCPRIM_TRACE="$folder/trace.1" strace -f -o "$folder/strace.log" -e "trace=$syscall" \
        "${paths[@]}" -e "inject=${syscall#/^}:signal=KILL:when=$when"
    waitFor 120 ended "$lastPid" || fail "$context: the program was not killed within 120 s"
    grep -q 'killed by SIGKILL' "$folder/strace.log" || fail "$context: strace did not kill the program: $(tail -n 3 "$folder/strace.log")"
    [ ! -e "$run/range.txt" ] || ! grep -qx "done" "$run/range.txt" || fail "$context: the range was done before the kill"

    value=$before
    if [ -e "$run/start.txt" ]; then
        value=$(checkpointValue "$run/start.txt") || fail "$context: start.txt is $(show "$run/start.txt")"
        inChain "$value" || [ "$value" = "$(cat "$reference/start.txt")" ] ||
            fail "$context: start.txt holds $value, no checkpoint of the range's chain"
        ((value >= before)) || fail "$context: start.txt went back from $before to $value"
    fi
    local bad
    bad=$(badResultLines "$run")
    [ -z "$bad" ] || fail "$context: $bad"

    # What the kill cost: begun, not below start.txt, not in the journal.
    journaled "$run" >"$folder/kept"
    traced "$folder/trace.1" begin | awk -v s="$value" '$1 + 0 >= s + 0' | comm -23 - "$folder/kept" >"$folder/lost"
    local underWay
    underWay=$(traced "$folder/trace.1" "done" | comm -13 - "$folder/lost" | wc -l)
    ((underWay <= workers)) || fail "$context: $underWay intervals under way were lost, more than one per worker"
    (($(wc -l <"$folder/lost") <= 2 * workers)) || fail "$context: the kill cost $(wc -l <"$folder/lost") intervals: $(tr '\n' ' ' <"$folder/lost")"

    (cd "$run" && ASSOCPRIM_TRACE=$folder/trace.2 "$program" "${rangeArgs[@]}" >"$folder/out.2" 2>&1) ||
        fail "$context: the restart failed: $(cat "$folder/out.2")"
    again=$(traced "$folder/trace.2" begin | comm -12 - <(traced "$folder/trace.1" begin) | comm -23 - "$folder/lost" | tr '\n' ' ')
    [ -z "$again" ] || fail "$context: the restart searched again intervals the killed run had kept: $again"
    local size
    for size in 15 16 24; do
        cmp -s <(cat "$run/assocprim$size.txt" 2>/dev/null) <(cat "$reference/assocprim$size.txt" 2>/dev/null) ||
            fail "$context: after the restart assocprim$size.txt should be one worker's $(show "$reference/assocprim$size.txt"), it is $(show "$run/assocprim$size.txt")"
    done
    cmp -s "$run/start.txt" "$reference/start.txt" ||
        fail "$context: after the restart start.txt should be $(show "$reference/start.txt"), it is $(show "$run/start.txt")"
    [ ! -e "$run/journal.txt" ] || fail "$context: the range is done, yet journal.txt is left: $(show "$run/journal.txt")"
    printf '%s|%s\n' "$what" "$(wc -l <"$folder/lost")" >"$folder/cost"
}

inParallel 3 killCase "${killCalls[@]}"
most=$(cut -d '|' -f 2 "$scratch"/kill-*/cost | sort -n | tail -n 1)
passed "with $workers workers, ${#killCalls[@]} kills at the journal's, start.txt's and a result line's writes each cost at most $most intervals, those under way, and the restart left one worker's files"
