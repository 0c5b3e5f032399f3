#!/usr/bin/env bash
# What the program makes of the text in start.txt, read off the screen at its
# first tick: the interval it begins with, or the notice that it cannot go on.
#   startValues.sh path/to/assocprim
source "$(dirname "$0")/lib.sh"
need tmux strace

# Each row: start.txt's bytes | row 1 at the first tick, or "stopped".
# 18446744071709551614 + 2e9 = 2^64 - 2 is the last interval that does not pass 2^64.
startTexts=(
    "1|[0 ... 2000000000]"
    " 500xyz|[500 ... 2000000500]"
    "|[0 ... 2000000000]"
    "xyz|[0 ... 2000000000]"
    "18446744073709551616|[0 ... 2000000000]"
    "99999999999999999999|[0 ... 2000000000]"
    "18446744071709551615|[18446744071709551614 ... 18446744073709551614]"
    "18446744071709551616|stopped"
    "-1|stopped"
)

main() {
    local i text expected run
    tmuxPrepare
    # All runs side by side: each needs only its first tick. An interval may end
    # before that tick, so the first interval is held 3 s where it begins, at the
    # madvise of the storage for its list.
    for i in "${!startTexts[@]}"; do
        text=${startTexts[i]%|*}
        run=$scratch/case$i
        mkdir "$run"
        printf '%s' "$text" >"$run/start.txt"
        cp "$run/start.txt" "$scratch/start$i.txt"
        startPane "case$i" "$run" strace -f -o "$scratch/case$i.strace" -e trace=madvise \
            -e inject=madvise:delay_exit=3000000:when=1
    done
    local context pid
    for i in "${!startTexts[@]}"; do
        text=${startTexts[i]%|*} expected=${startTexts[i]##*|}
        context="start.txt \"$text\"" run=$scratch/case$i
        pid=$(panePid "case$i")
        waitFor 20 eval 'readScreen "case$i"; [ "$(clockOf)" != 0:00:00 ] && [ -n "$(clockOf)" ]' ||
            fail "$context: no first tick within 20 s:$(screenText)"
        if [ "$expected" != stopped ]; then
            if [ "${rows[1]}" != "Текущий интервал: $expected" ]; then
                stopProgram "$pid"
                [[ -n ${rows[1]} && -z ${rows[8]} ]] && ! grep -qs madvise "$scratch/case$i.strace" &&
                    fail "$context: row 1 should be \"Текущий интервал: $expected\", but the first interval was not held (no madvise to delay) and its tick may have come late:$(screenText)"
                fail "$context: row 1 should be \"Текущий интервал: $expected\":$(screenText)"
            fi
            [ -z "${rows[8]}" ] || fail "$context: row 8 should be empty:$(screenText)"
            stopProgram "$pid"
            continue
        fi
        [[ ${rows[8]} = 'Поиск остановлен'* ]] ||
            fail "$context: the next interval would pass 2^64; row 8 should begin \"Поиск остановлен\":$(screenText)"
        [ -z "${rows[1]}" ] || fail "$context: row 1 should stay empty, no interval begun:$(screenText)"
        # It idles, and leaves start.txt as it was.
        waitFor 20 eval 'readScreen "case$i"; [[ $(clockOf) > 0:00:04 || $(clockOf) = 0:00:04 ]]' ||
            fail "$context: the clock stopped:$(screenText)"
        [ ! -e "$scratch/tmux/case$i/status" ] || fail "$context: the program should idle, it ended with status $(cat "$scratch/tmux/case$i/status")"
        cmp -s "$run/start.txt" "$scratch/start$i.txt" ||
            fail "$context: start.txt should be left as it was, it is $(show "$run/start.txt")"
        [ "$(ls "$run")" = start.txt ] || fail "$context: the folder should hold only start.txt, it holds: $(ls "$run" | tr '\n' ' ')"
        stopProgram "$pid"
    done
    passed "${#startTexts[@]} texts of start.txt read as expected"
}

main
