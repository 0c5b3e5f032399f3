#!/usr/bin/env bash
# The threads' priorities of the real program, read from outside while it searches
# (/proc/PID/task/TID/stat: field 19 the nice value, field 41 the policy, 5 being
# the idle class): by default every worker in the idle class, the screen's thread
# (the main one) and the writer at normal; with --priority normal none lowered; the
# single worker lowered, for it is the thread that searches.
#   priority.sh path/to/assocprim
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"

readonly idleClass=5

# levels PID: one line per thread, "TID POLICY NICE".
levels() {
    local stat
    for stat in /proc/"$1"/task/*/stat; do
        # The command in field 2 may hold spaces: the fields are counted after its ")".
        sed 's/^\([0-9]*\) (.*) /\1 /' "$stat" 2>/dev/null | awk '{ print $1, $40, $18 }' || true
    done
}

# pattern PID: "main=POLICY/NICE idle=N nice19=N normal=N other=N" over the other threads.
pattern() {
    levels "$1" | awk -v main="$1" -v idle="$idleClass" '
        $1 == main { m = $2 "/" $3; next }
        $2 == idle { i++; next }
        $2 == 0 && $3 == 19 { l++; next }
        $2 == 0 && $3 == 0 { n++; next }
        { o++ }
        END { printf "main=%s idle=%d nice19=%d normal=%d other=%d", m, i, l, n, o }'
}

# patternIs PID PATTERN: the threads read PATTERN now.
patternIs() {
    [ "$(pattern "$1")" = "$2" ]
}

# ticked NAME: the screen of session NAME has had a tick and shows an interval.
ticked() {
    readScreen "$1"
    [[ $(clockOf) != 0:00:00 && -n ${rows[1]} ]]
}

# expectPattern CONTEXT PID PATTERN [OUTPUT]: the threads come to PATTERN within 30 s
# (OUTPUT, the program's, is shown if they do not).
expectPattern() {
    local context=$1 pid=$2 want=$3 seen
    waitFor 30 patternIs "$pid" "$want" || {
        seen=$(pattern "$pid")
        fail "$context: the threads should read \"$want\", they read \"$seen\": $(levels "$pid" | tr '\n' ';')${4:+, output $(show "$4")}"
    }
}

# tracedChild PID: traced becomes the pid of the program that strace PID runs (strace
# may start a short-lived child of its own first).
tracedChild() {
    local child children
    read -r -a children < <(cat /proc/"$1"/task/*/children 2>/dev/null) || true
    for child in "${children[@]}"; do
        [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$program" ] || continue
        traced=$child
        return 0
    done
    return 1
}

# screenCase NAME PATTERN ARGUMENTS...: the program with its screen, from 10^12.
screenCase() {
    local name=$1 expected=$2 pid
    shift 2
    mkdir "$scratch/$name"
    printf 1000000000000 >"$scratch/$name/start.txt"
    programArgs=("$@")
    startPane "$name" "$scratch/$name"
    pid=$(panePid "$name")
    waitFor 30 ticked "$name" ||
        fail "$name ($*): no tick with an interval within 30 s:$(screenText)"
    expectPattern "screen, $*" "$pid" "$expected"
    stopProgram "$pid"
}

main() {
    need tmux
    # The screen's thread and the writer (or the single worker's thread) beside the workers.
    screenCase lowMany "main=0/0 idle=3 nice19=0 normal=1 other=0" --threads 3
    screenCase normalMany "main=0/0 idle=0 nice19=0 normal=4 other=0" --threads 3 --priority normal
    screenCase lowOne "main=0/0 idle=1 nice19=0 normal=0 other=0" --threads 1 --priority low
    screenCase normalOne "main=0/0 idle=0 nice19=0 normal=1 other=0" --threads 1 --priority normal

    # Batch: the main thread prints the lines, the search thread writes.
    local folder=$scratch/batch pid row
    mkdir "$folder"
    pid=$( (cd "$folder" && exec "$program" --batch --threads 2 --from 1e12 --to 2e12) </dev/null >"$scratch/batch.out" 2>&1 & echo $!)
    expectPattern "batch, --threads 2" "$pid" "main=0/0 idle=2 nice19=0 normal=1 other=0"
    stopProgram "$pid"
    ! grep -q 'priority' "$scratch/batch.out" || fail "batch: a priority message although the system lowered the workers: $(show "$scratch/batch.out")"

    # Linux shares the processors out by session first: a search that leads a session
    # of its own lowers that session (autogroup nice 19) at low priority, and only
    # then; one started inside another session (the shell's) leaves it as it is.
    if [ -r /proc/self/autogroup ]; then
        local own name args
        own=$(awk '{ print $NF }' /proc/self/autogroup)
        for name in ownLow ownNormal inside; do
            folder=$scratch/$name
            mkdir "$folder"
            args=(--batch --threads 2 --from 1e12 --to 9e12)
            [ "$name" != ownNormal ] || args+=(--priority normal)
            if [ "$name" = inside ]; then
                pid=$( (cd "$folder" && exec "$program" "${args[@]}") </dev/null >"$folder.out" 2>&1 & echo $!)
            else
                pid=$( (cd "$folder" && exec setsid "$program" "${args[@]}") </dev/null >"$folder.out" 2>&1 & echo $!)
            fi
            local expected="main=0/0 idle=2 nice19=0 normal=1 other=0"
            [ "$name" != ownNormal ] || expected="main=0/0 idle=0 nice19=0 normal=3 other=0"
            expectPattern "batch, $name" "$pid" "$expected" "$folder.out"
            local group
            group=$(awk '{ print $NF }' "/proc/$pid/autogroup")
            case $name in
            ownLow) [ "$group" = 19 ] || fail "a search leading its own session at low priority: its autogroup's nice is $group, expected 19" ;;
            ownNormal) [ "$group" = 0 ] || fail "a search leading its own session at --priority normal: its autogroup's nice is $group, expected 0" ;;
            inside) [ "$group" = "$own" ] || fail "a search inside the test's session: its autogroup's nice is $group, expected the session's $own" ;;
            esac
            stopProgram "$pid"
        done
        [ "$(awk '{ print $NF }' /proc/self/autogroup)" = "$own" ] || fail "the test's own session was lowered"
    fi

    # The idle class refused (EPERM, injected by strace): the workers at nice 19 instead.
    need strace
    folder=$scratch/niceOnly
    mkdir "$folder"
    pid=$( (cd "$folder" && exec strace -f -qq -o /dev/null -e trace=sched_setscheduler \
        -e inject=sched_setscheduler:error=EPERM "$program" --batch --threads 2 --from 1e12 --to 2e12) \
        </dev/null >"$scratch/niceOnly.out" 2>&1 & echo $!)
    local traced
    waitFor 20 tracedChild "$pid" || fail "batch, idle class refused: the program did not start under strace"
    expectPattern "batch, idle class refused" "$traced" "main=0/0 idle=0 nice19=2 normal=1 other=0" \
        "$scratch/niceOnly.out"
    stopProgram "$traced"
    stopProgram "$pid"

    # The system refuses (both calls fail with EPERM, injected by strace): the search
    # goes on at normal; batch says so once, the screen nothing.
    local calls=sched_setscheduler,setpriority
    local refuse=(strace -f -qq -o /dev/null -e "trace=$calls"
        -e inject=sched_setscheduler:error=EPERM -e inject=setpriority:error=EPERM)
    folder=$scratch/refusedBatch
    mkdir "$folder"
    local status=0 said
    (cd "$folder" && exec "${refuse[@]}" "$program" --batch --threads 2 --from 1e12 --to 1000020000000) \
        </dev/null >"$scratch/refused.out" 2>&1 || status=$?
    said=$(grep -c 'did not let the workers take a low priority' "$scratch/refused.out" || true)
    if [ "$status" != 0 ] || [ "$said" != 1 ] || [ "$(tail -n 1 "$scratch/refused.out" | cut -c 1-16)" != "assocprim: done " ]; then
        fail "batch, priority refused: status $status (expected 0), the sentence $said times (expected once), then the last line: $(show "$scratch/refused.out")"
    fi
    mkdir "$scratch/refusedScreen"
    printf 1000000000000 >"$scratch/refusedScreen/start.txt"
    programArgs=(--threads 3)
    startPane refusedScreen "$scratch/refusedScreen" "${refuse[@]}"
    pid=$(panePid refusedScreen)
    waitFor 30 ticked refusedScreen || fail "screen, priority refused: no tick with an interval within 30 s:$(screenText)"
    expectPattern "screen, priority refused" "$pid" "main=0/0 idle=0 nice19=0 normal=4 other=0"
    readSettledScreen refusedScreen
    for row in 7 8 9; do
        [ -z "${rows[row]}" ] || fail "screen, priority refused: row $row should stay empty:$(screenText)"
    done
    stopProgram "$pid"
    passed "workers in the idle class by default, none with --priority normal; the screen's thread and the writer at normal; a refusal said once in batch"
}

main
