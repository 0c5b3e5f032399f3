#!/usr/bin/env bash
# Threads the system will not give: under a task limit (prlimit --nproc, as a user
# of its own, since root is not held to it) and an address-space limit, in the
# screen mode in a terminal and in batch. With no thread for the search row 8 (or
# the batch line) says why and start.txt is kept; with fewer workers than asked
# the search goes on with those and says so; the program never aborts, and Ctrl+C
# leaves the cursor shown below the screen.
#   threadLimit.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"
need tmux prlimit setpriv

startValue=1000000000000
noThread='Поиск остановлен: система не дала потока; start.txt сохранен.'
noMemory='Поиск остановлен: не хватило памяти; start.txt сохранен.'
fewerPattern='^Работают потоков: ([0-9]+) из ([0-9]+), больше система не дала\.$'

# A user that owns no process, so that the task limit counts the program's threads alone.
user=
if [ "$(id -u)" = 0 ]; then
    for ((user = 54321; user < 54421; user++)); do
        ! getent passwd "$user" >/dev/null && [ -z "$(ps -o pid= -u "$user")" ] && break
    done
    ((user < 54421)) || fail "no free user id between 54321 and 54420"
    # The program, as that user, must reach its folders and the panes' scripts, and
    # the program itself: the clone may lie under a folder that user may not enter
    # (one made by mktemp -d, or root's home), so a copy in the scratch folder runs.
    chmod 755 "$scratch"
    install -d -m 755 "$scratch/bin"
    install -m 755 "$program" "$scratch/bin/assocprim"
    program=$scratch/bin/assocprim
    setpriv "--reuid=$user" "--regid=$user" --clear-groups "$program" --version >/dev/null ||
        fail "user $user cannot run the program from $program (the scratch folder must be open to others)"
fi

# asUser TASKS: the prefix that runs a command as that user with at most TASKS
# processes and threads of its own, the command's own thread included.
asUser() {
    printf '%s\n' setpriv "--reuid=$user" "--regid=$user" --clear-groups prlimit "--nproc=$1" --
}

# newFolder NAME: a folder with start.txt at startValue that the program can write, in folder.
newFolder() {
    folder=$scratch/$1
    mkdir -p "$folder" "$scratch/tmux/$1"
    printf '%s' "$startValue" >"$folder/start.txt"
    [ -z "$user" ] || chown -R "$user" "$folder" "$scratch/tmux/$1"
}

# endWithCtrlC NAME CONTEXT: Ctrl+C in the pane ends the program by SIGINT (status
# 130, not the 134 of an abort) with the cursor shown at column 0 of row 9.
endWithCtrlC() {
    tm send-keys -t "$1" C-c
    waitFor 20 test -s "$scratch/tmux/$1/status" || fail "$2: the program did not end on Ctrl+C"
    [ "$(cat "$scratch/tmux/$1/status")" = 130 ] ||
        fail "$2: the program should die of SIGINT (status 130), its status is $(cat "$scratch/tmux/$1/status")"
    readScreen "$1"
    if [ "$cursorShown" != 1 ] || [ "$cursorX,$cursorY" != 0,9 ]; then
        fail "$2: after Ctrl+C the cursor should be shown at column 0 of row 9:$(screenText)"
    fi
}

# ticked NAME SECONDS: the pane's clock has reached SECONDS.
ticked() {
    local clock seconds
    readSettledScreen "$1"
    clock=$(clockOf)
    [[ $clock =~ ^([0-9]+):([0-5][0-9]):([0-5][0-9])$ ]] || return 1
    seconds=$((10#${BASH_REMATCH[1]} * 3600 + 10#${BASH_REMATCH[2]} * 60 + 10#${BASH_REMATCH[3]}))
    ((seconds >= $2))
}

# ---- the screen with no thread at all: the search's own thread is refused ----
caseScreenNoThread() {
    local context="screen mode, no thread to be had" programArgs=(--threads 1 "${testPriority[@]}") prefix
    newFolder noThread
    mapfile -t prefix < <(asUser 1)
    startPane noThread "$folder" "${prefix[@]}"
    # shellcheck disable=SC2016  # expanded by eval at each try
    waitFor 20 eval 'readScreen noThread; [ "${rows[8]}" = "$noThread" ]' ||
        fail "$context: row 8 should say \"$noThread\" within 20 s:$(screenText)"
    waitFor 20 ticked noThread 6 || fail "$context: the clock should go on:$(screenText)"
    [ ! -e "$scratch/tmux/noThread/status" ] ||
        fail "$context: the program should idle with its screen, it ended with status $(cat "$scratch/tmux/noThread/status")"
    if [ "${rows[8]}" != "$noThread" ] || [ -n "${rows[1]}" ]; then
        fail "$context: row 8 should still say why and row 1 show no interval:$(screenText)"
    fi
    holds "$folder/start.txt" "$startValue" || fail "$context: start.txt should stay $startValue, it is $(show "$folder/start.txt")"
    endWithCtrlC noThread "$context"
}

# ---- the screen with fewer workers than asked: 5 tasks are the main thread, the
# search's and 3 workers of the 8 asked for ----
caseScreenFewer() {
    local context="screen mode, 3 of 8 workers" programArgs=(--threads 8 "${testPriority[@]}") prefix value
    newFolder fewer
    mapfile -t prefix < <(asUser 5)
    startPane fewer "$folder" "${prefix[@]}"
    # shellcheck disable=SC2016  # expanded by eval at each try
    waitFor 30 eval 'readScreen fewer; [[ ${rows[8]} =~ $fewerPattern ]]' ||
        fail "$context: row 8 should say how many workers run within 30 s:$(screenText)"
    [ "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" = "3 8" ] || fail "$context: row 8 should say 3 of 8:$(screenText)"
    # It searches on: start.txt goes past the start.
    # shellcheck disable=SC2016  # expanded by eval at each try
    waitFor 60 eval 'value=$(checkpointValue "$folder/start.txt") && below "$startValue" "$value"' ||
        fail "$context: start.txt should advance with the workers that run, it is $(show "$folder/start.txt"):$(screenText)"
    endWithCtrlC fewer "$context"
}

# ---- batch: no thread stops with its reason and status 1; fewer go on to the range's end ----
caseBatch() {
    local context status out
    context="batch, no thread to be had"
    newFolder batchNone
    rm "$folder/start.txt"
    status=0
    # shellcheck disable=SC2046
    (cd "$folder" && exec $(asUser 1) "$program" --batch --threads 1 --from "$startValue" --to 1000010000000) \
        </dev/null >"$folder.out" 2>&1 || status=$?
    out=$(cat "$folder.out")
    [ "$status" = 1 ] || fail "$context: the status should be 1, it is $status: $out"
    [[ $out == *'stopped, the system would start no thread for the search'* ]] ||
        fail "$context: the last line should say why: $out"
    if [ -e "$folder/start.txt" ] || [ -e "$folder/assocprim16.txt" ]; then
        fail "$context: no checkpoint and no result file should be written: start.txt $(show "$folder/start.txt")"
    fi

    context="batch, 3 of 8 workers"
    newFolder batchFewer
    rm "$folder/start.txt"
    status=0
    # shellcheck disable=SC2046
    (cd "$folder" && exec $(asUser 5) "$program" --batch --threads 8 --from "$startValue" --to 1100000000000) \
        </dev/null >"$folder.out" 2>&1 || status=$?
    out=$(cat "$folder.out")
    [ "$status" = 0 ] || fail "$context: the range should be done (status 0), the status is $status: $out"
    [[ $out == *'the system would start only 3 of the 8 workers'*'going on with 3'* ]] ||
        fail "$context: a line should say that 3 of the 8 workers run: $out"
    grep -qx 'done' "$folder/range.txt" || fail "$context: range.txt should say done: $(show "$folder/range.txt")"
}

# ---- every core under an address-space limit: whatever the limit leaves, the
# program goes on or stops with a reason on row 8, and never aborts ----
caseAddressSpace() {
    local kib=$1 name=space$1 context="screen mode, every core, ulimit -v $1" programArgs=("${testPriority[@]}")
    newFolder "$name"
    startPane "$name" "$folder" prlimit "--as=$((kib * 1024))" --
    waitFor 30 ticked "$name" 8 || fail "$context: the clock should reach 0:00:08:$(screenText)"
    [ ! -e "$scratch/tmux/$name/status" ] ||
        fail "$context: the program should still run, it ended with status $(cat "$scratch/tmux/$name/status")"
    [[ -z ${rows[8]} || ${rows[8]} = "$noThread" || ${rows[8]} = "$noMemory" || ${rows[8]} =~ $fewerPattern ]] ||
        fail "$context: row 8 should be empty or say why the search stopped or runs fewer workers:$(screenText)"
    local value
    if ! value=$(checkpointValue "$folder/start.txt") || below "$value" "$startValue"; then
        fail "$context: start.txt should hold $startValue or more, it is $(show "$folder/start.txt")"
    fi
    endWithCtrlC "$name" "$context"
}

main() {
    tmuxPrepare
    local ran=
    if [ -n "$user" ]; then
        caseScreenNoThread
        caseScreenFewer
        caseBatch
        ran="no thread and 3 of 8 workers in screen mode and batch, "
    else
        echo "$testName: not root: the task-limit cases are left out (a user's own processes would count)" >&2
    fi
    inParallel 2 caseAddressSpace 150000 200000 350000
    passed "${ran}every core under ulimit -v 150000, 200000, 350000: the reason said, the terminal restored"
}

main
