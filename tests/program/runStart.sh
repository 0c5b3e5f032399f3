#!/usr/bin/env bash
# What a run does in its folder before it searches. The end of each result file:
# the start of a line that a crash cut short, of a set the run finds again, is
# cut off; lines that end in LF or in CR LF stay whole; any other text after the
# last LF stays as it is, the run says so (row 8, or a line of batch's), and the
# next line goes after a line end of its own. A cut that fails is made before
# the next line, never glued onto the half line. The folder lock: a second search
# is refused as such, a lock that cannot be taken is named for what failed; a
# range's record lock that keeps failing refuses the run.
#   runStart.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"
need strace tmux

top=18446744073709551615
firstCheckpoint=$(checkpointAfter 0)
foreignLine='assocprim: assocprim16.txt ends in text this program did not write: left as it is, new lines start on a line of their own'
foreignNotice='В конце assocprim16.txt чужой текст, не тронут.'

# The lines of 16 of the first interval as the program writes them, and with LF alone.
ends=$scratch/ends
mkdir "$ends"
expectedLines "$firstCheckpoint" >"$ends/crlf"
tr -d '\r' <"$ends/crlf" >"$ends/lf"
{ head -n 1 "$ends/crlf"; tail -n 1 "$ends/lf"; } >"$ends/mixed"
{ cat "$ends/lf"; printf '18446744073709551'; } >"$ends/lfAndHalfLine"
{ cat "$ends/crlf"; printf '1844674407370955'; } >"$ends/crlfAndHalfLine"
{ cat "$ends/lf"; printf 'checked by hand'; } >"$ends/lfAndWords"
# A half line of a set far below start.txt: not one this run could have left.
{ cat "$ends/crlf"; printf '1071065111: 0 12'; } >"$ends/crlfAndLowHalfLine"

# Each row: what | the file before | the file after | whether the run says it left text alone.
# Each run starts at 2^64 - 1 in batch mode, so that it stops at once, at the numeric limit.
endCases=(
    "two lines that end in LF|lf|lf|no"
    "two lines that end in CR LF|crlf|crlf|no"
    "CR LF, then LF|mixed|mixed|no"
    "LF lines and the start of a line near 2^64|lfAndHalfLine|lf|no"
    "CR LF lines and the start of a line near 2^64|crlfAndHalfLine|crlf|no"
    "LF lines and words|lfAndWords|lfAndWords|yes"
    "CR LF lines and half a line below start.txt|crlfAndLowHalfLine|crlfAndLowHalfLine|yes"
)

endCase() {
    local what before after said
    IFS='|' read -r what before after said <<<"$1"
    local run=$ends/run-$before context="$what" status=0
    mkdir "$run"
    printf '%s' "$top" >"$run/start.txt"
    cp "$ends/$before" "$run/assocprim16.txt"
    (cd "$run" && exec timeout 60 "$program" --batch --threads 1) </dev/null >"$run.out" 2>"$run.err" || status=$?
    [ "$status" = 0 ] || fail "$context: the run should stop at the numeric limit with status 0, not $status: $(show "$run.err")"
    tail -n 1 "$run.out" | grep -q '^assocprim: stopped at the numeric limit' ||
        fail "$context: the run should stop at the numeric limit: $(show "$run.out")"
    cmp -s "$run/assocprim16.txt" "$ends/$after" ||
        fail "$context: assocprim16.txt should be $(show "$ends/$after"), it is $(show "$run/assocprim16.txt")"
    local lines
    lines=$(grep -cxF "$foreignLine" "$run.out" || true)
    if [ "$said" = yes ] && [ "$lines" != 1 ]; then
        fail "$context: the run should say once that it left the file's end alone: $(show "$run.out")"
    fi
    if [ "$said" = no ] && [ "$lines" != 0 ]; then
        fail "$context: the file's end is the program's own, yet the run says otherwise: $(show "$run.out")"
    fi
}

# pastFirstInterval FOLDER [VALUE]: FOLDER's start.txt is at or past the end of the
# first interval, or at or past VALUE (the search goes on: several intervals may end
# between two looks).
pastFirstInterval() {
    local value
    value=$(checkpointValue "$1/start.txt") && ! below "$value" "${2:-$firstCheckpoint}"
}

# beginsWith FILE START: FILE's first bytes are those of the file START.
beginsWith() {
    local size
    size=$(wc -c <"$2")
    [ "$(wc -c <"$1")" -ge "$size" ] && cmp -s -n "$size" "$1" "$2"
}

# noticeShown NAME: row 8 of session NAME holds something.
noticeShown() {
    readScreen "$1"
    [ -n "${rows[8]}" ]
}

# On the screen: row 8 says it from the start; the first interval's lines go
# after a line end of their own. A second search in the folder is refused as such.
foreignScreen() {
    local run=$scratch/screen context="words at the end of assocprim16.txt, on the screen" pid status=0
    mkdir "$run"
    printf 'checked by hand' >"$run/assocprim16.txt"
    startPane screen "$run"
    pid=$(panePid screen)
    waitFor 60 noticeShown screen ||
        fail "$context: row 8 stayed empty for 60 s:$(screenText)"
    [ "${rows[8]}" = "$foreignNotice" ] || fail "$context: row 8 should say \"$foreignNotice\":$(screenText)"

    (cd "$run" && exec timeout 20 "$program" --batch --threads 1) </dev/null >"$run.out" 2>"$run.err" || status=$?
    if [ "$status" != 2 ] || [ "$(cat "$run.err")" != "assocprim: another search is running in this folder" ]; then
        fail "a second search in a folder held by one should be refused with status 2: status $status, $(show "$run.err")"
    fi

    waitFor 120 pastFirstInterval "$run" ||
        fail "$context: start.txt should be past the first interval within 120 s, it is $(show "$run/start.txt")"
    readScreen screen
    [ "${rows[8]}" = "$foreignNotice" ] || fail "$context: row 8 should still say \"$foreignNotice\":$(screenText)"
    stopProgram "$pid"
    { printf 'checked by hand\r\n'; cat "$ends/crlf"; } >"$run.start"
    beginsWith "$run/assocprim16.txt" "$run.start" ||
        fail "$context: the first interval's lines should follow the words after a CR LF, the file is $(show "$run/assocprim16.txt")"
}

# The cut of a half line fails at the start (strace fails the first truncate):
# it is made before the first line, which is not glued onto the half line.
failedCut() {
    local run=$scratch/cut context="the cut of a half line fails at the start" pid
    mkdir "$run"
    printf '1071065111: 0 12 18' >"$run/assocprim16.txt"
    startPane cut "$run" strace -f -qq -o "$scratch/cut.log" -e trace=truncate,ftruncate \
        -e inject=truncate,ftruncate:error=EIO:when=1
    pid=$(panePid cut)
    waitFor 120 pastFirstInterval "$run" ||
        fail "$context: start.txt should be past the first interval within 120 s, it is $(show "$run/start.txt")"
    stopProgram "$pid"
    grep -q 'truncate(.*INJECTED' "$scratch/cut.log" || fail "$context: strace failed no truncate: $(show "$scratch/cut.log")"
    local bad
    bad=$(badResultLines "$run")
    if ! beginsWith "$run/assocprim16.txt" "$ends/crlf" || [ -n "$bad" ]; then
        fail "$context: assocprim16.txt should begin with the first interval's lines, all whole ($bad): $(show "$run/assocprim16.txt")"
    fi
}

# A file whose CRs were taken off (dos2unix, an editor, git), searched again from
# 0: each set found again is taken as the line already there, whatever its line
# end, so that every set is in the file once, in order, and the lines after them
# go on in CR LF.
lfFoundAgain() {
    local run=$scratch/lfAgain context="LF lines searched again from 0" third value pid
    mkdir "$run"
    third=$(checkpointAfter "$(checkpointAfter "$firstCheckpoint")")
    expectedLines "$third" | tr -d '\r' >"$run/assocprim16.txt"
    cp "$run/assocprim16.txt" "$run.lf"
    printf 0 >"$run/start.txt"
    pid=$( (cd "$run" && exec "$program" --batch "${programArgs[@]}") </dev/null >"$run.out" 2>&1 & echo $!)
    waitFor 120 pastFirstInterval "$run" "$third" ||
        fail "$context: start.txt did not reach $third within 120 s: $(show "$run/start.txt")"
    kill -TERM "$pid"
    waitFor 30 ended "$pid" || fail "$context: no end within 30 s of SIGTERM"
    value=$(checkpointValue "$run/start.txt")
    { cat "$run.lf"; expectedLines "$value" | tail -n +"$(($(wc -l <"$run.lf") + 1))"; } >"$run.expected"
    cmp -s "$run/assocprim16.txt" "$run.expected" ||
        fail "$context: the file should hold each set once, in order, those below $third with LF alone: $(show "$run/assocprim16.txt")"
}

# The folder lock's socket cannot be bound (strace fails the bind): the run says
# what failed, not that another search runs, and touches nothing.
failedLock() {
    local run=$scratch/lock status=0
    mkdir "$run"
    printf '%s' "$top" >"$run/start.txt"
    (cd "$run" && exec timeout 60 strace -f -qq -o /dev/null -e inject=bind:error=EACCES "$program" --batch --threads 1) \
        </dev/null >"$run.out" 2>"$run.err" || status=$?
    [ "$status" = 1 ] || fail "a lock that cannot be taken should end the run with status 1, not $status: $(show "$run.err")"
    grep -qF 'assocprim: the folder lock could not be taken (its socket cannot be bound: Permission denied)' "$run.err" ||
        fail "a lock that cannot be taken should be named for what failed: $(show "$run.err")"
    ! grep -q 'another search' "$run.err" || fail "a failed bind is not another search: $(show "$run.err")"
    if [ "$(find "$run" -mindepth 1 -printf '%f ')" != "start.txt " ] || ! holds "$run/start.txt" "$top"; then
        fail "a run that could not lock its folder should touch nothing: $(find "$run" -mindepth 1 -printf '%f ')"
    fi
}

# A range's record lock on range.lock when its fcntl fails (strace's injection on
# that file alone). Each row: what | the error and when | the status | what stderr
# says (empty: nothing). An error of a file system that keeps record locks is tried
# again, and when it stays the run is refused; one that keeps none is told.
lockCases=(
    "a record lock that fails once|ENOLCK:when=1|0|"
    "a record lock that keeps failing|ENOLCK:when=1+|1|assocprim: the record lock of range.lock could not be taken (No locks available, 5 tries over 4 s); this folder's file system keeps record locks, and without one a search on another host could run beside this one"
    "a file system without record locks|ENOSYS:when=1+|0|assocprim: warning: this folder's file system takes no record locks, so only this host's lock keeps a second search of the range out"
)

recordLock() {
    local what inject expected says
    IFS='|' read -r what inject expected says <<<"$1"
    local run=$scratch/record-${inject%%:*}-${inject##*=} status=0
    mkdir "$run"
    (cd "$run" && exec timeout 60 strace -f -qq -o "$run.log" -P "$run/range.lock" -e trace=fcntl \
        -e inject=fcntl:error="$inject" "$program" --batch --threads 1 "${testPriority[@]}" --from 0 --to 2e9) </dev/null >"$run.out" 2>"$run.err" ||
        status=$?
    grep -q 'INJECTED' "$run.log" || fail "$what: strace failed no fcntl of range.lock: $(show "$run.log")"
    [ "$status" = "$expected" ] || fail "$what: the run should end with status $expected, not $status: $(show "$run.err")"
    [ "$(cat "$run.err")" = "$says" ] || fail "$what: stderr should be \"$says\": $(show "$run.err")"
    if [ "$expected" = 1 ] && [ "$(find "$run" -mindepth 1 -printf '%f ')" != "range.lock " ]; then
        fail "$what: a refused run should search nothing: $(find "$run" -mindepth 1 -printf '%f ')"
    fi
}

main() {
    for c in "${endCases[@]}"; do (endCase "$c"); done
    failedLock
    inParallel 3 recordLock "${lockCases[@]}"
    tmuxPrepare
    foreignScreen
    failedCut
    lfFoundAgain
    passed "${#endCases[@]} result file ends at the start of a run, words on the screen, a failed cut, LF lines found again, a second search, a failed lock and ${#lockCases[@]} failed record locks"
}

main
