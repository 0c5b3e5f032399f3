#!/usr/bin/env bash
# The status page in a real browser: headless Chromium loads the page of a WORK
# of 1,000 ranges in every state (a few run for real by slurm/rangeTask, the
# rest copied from them) and of a range folder; the pictures hold as many ranges,
# bands and points as the JSON has; screenshots at 1280 px and phone size are
# kept in ARTIFACTS.
#   statusPage.sh path/to/assocprim ARTIFACTS
# shellcheck source=tests/program/lib.sh
source "$(dirname "$0")/lib.sh"
need jq chromium python3
[ $# -eq 1 ] || fail "usage: statusPage.sh path/to/assocprim ARTIFACTS"
artifacts=$1
mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd -P)

rangeTask=$(cd "$(dirname "$0")/../.." && pwd -P)/slurm/rangeTask
# The page of 1,000 ranges stays below this many bytes.
pageLimit=204800

from=1000000000000
# Ten intervals a range: time to stop one and kill another while they run.
width=20000000000
count=1000
work=$scratch/work
mkdir -p "$work/logs/tasks" "$work/lists" "$work/ranges"
"$program" ranges "$from" $((from + count * width)) --width "$width" >"$work/lists/list.txt"
mapfile -t ranges < <(tr ' ' - <"$work/lists/list.txt")
[ ${#ranges[@]} = "$count" ] || fail "ranges gave ${#ranges[@]} ranges, not $count"
printf 'from %s\nto %s\nwidth %s\n' "$from" $((from + count * width)) "$width" >"$work/plan.txt"
printf 'array 7\nmerge 8\n' >"$work/jobs.txt"
for name in "${ranges[@]}"; do
    mkdir "$work/ranges/$name"
done

startTask() {
    taskPid=$( (SLURM_ARRAY_TASK_ID=$1 SLURM_JOB_ID=7 SLURM_ARRAY_JOB_ID=7 SLURM_CPUS_PER_TASK=1 \
        exec "$rangeTask" "$program" "$work/lists/list.txt" "$work") </dev/null >>"$work/logs/tasks/7_$1.txt" 2>&1 & echo $!)
}

# Three ranges done, one stopped as Slurm stops a task, one whose program is killed.
pids=()
for task in 0 1 2; do
    startTask "$task"
    pids+=("$taskPid")
done
startTask 3
stopped=$taskPid
startTask 4
killed=$taskPid
waitFor 60 test -s "$work/ranges/${ranges[3]}/start.txt" || fail "task 3 wrote no start.txt within 60 s"
waitFor 60 test -s "$work/ranges/${ranges[4]}/start.txt" || fail "task 4 wrote no start.txt within 60 s"
kill -9 "$(pgrep -P "$killed" -f -- "--from")" || fail "task 4's program is not running"
kill -TERM "$stopped"
for pid in "${pids[@]}" "$stopped" "$killed"; do
    waitFor 120 ended "$pid" || fail "task $pid did not end within 120 s"
done
grep -q 'ended with status 75 ' "$work/logs/${ranges[3]}.txt" ||
    fail "task 3 should have been stopped with 75: $(show "$work/logs/${ranges[3]}.txt")"
grep -q 'ended with status 137 ' "$work/logs/${ranges[4]}.txt" ||
    fail "task 4 should have been killed: $(show "$work/logs/${ranges[4]}.txt")"

# cloneRange SOURCE NAME [stopped]: a copy of a real range folder as the range NAME,
# its record's bounds rewritten; a stopped one keeps no "done" and stands half way.
cloneRange() {
    local source=$work/ranges/$1 target=$work/ranges/$2 a=${2%-*} b=${2#*-}
    cp -p "$source"/* "$target/"
    if [ "${3-}" = stopped ]; then
        printf 'from %s\nto %s\n' "$a" "$b" >"$target/range.txt"
        echo $((a + width / 2)) >"$target/start.txt"
    else
        sed -e "s/^from .*/from $a/" -e "s/^to .*/to $b/" "$source/range.txt" >"$target/range.txt"
    fi
}
for ((i = 5; i < 600; i++)); do
    cloneRange "${ranges[i % 3]}" "${ranges[i]}"
done
for ((i = 600; i < 620; i++)); do
    cloneRange "${ranges[0]}" "${ranges[i]}" stopped
done

out=$("$program" status "$work" --json) || fail "status of the WORK failed: $out"
doneCount=$(jq .rangeCounts.done <<<"$out")
stoppedCount=$(jq .rangeCounts.stopped <<<"$out")
failedCount=$(jq .rangeCounts.failed <<<"$out")
notStartedCount=$(jq .rangeCounts.notStarted <<<"$out")
[ "$doneCount,$stoppedCount,$failedCount,$notStartedCount" = 598,21,1,380 ] ||
    fail "the WORK should hold 598 ranges done, 21 stopped, 1 failed, 380 not started: $(jq -c .rangeCounts <<<"$out")"
timed=$(jq '[.ranges[] | select(.seconds != null)] | length' <<<"$out")

page=$scratch/work.html
"$program" status "$work" --html "$page" >/dev/null || fail "status --html of the WORK failed"
size=$(wc -c <"$page")
((size < pageLimit)) || fail "the page of $count ranges is $size bytes, more than $pageLimit"

# load PAGE NAME: the page in Chromium: its DOM into $dom, screenshots into ARTIFACTS.
load() {
    local profile=$scratch/chromium-$2
    dom=$(timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$profile" \
        --dump-dom "file://$1" 2>"$scratch/chromium.err") || fail "$2: chromium could not load the page: $(tail -5 "$scratch/chromium.err")"
    grep -q '</svg></div><p class="caption">' <<<"$dom" || fail "$2: the page's DOM has no pictures: ${dom:0:2000}"
    local shot
    for shot in "1280,900 desktop" "390,844 phone"; do
        timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$profile" --hide-scrollbars \
            --window-size="${shot% *}" --screenshot="$artifacts/$2-${shot#* }.png" "file://$1" 2>>"$scratch/chromium.err" ||
            fail "$2: chromium took no screenshot at ${shot% *}"
        [ -s "$artifacts/$2-${shot#* }.png" ] || fail "$2: the screenshot at ${shot% *} is empty"
    done
}

# within DOM PATTERN: how many times the DOM holds PATTERN.
within() {
    grep -o -- "$1" <<<"$dom" | wc -l | tr -d ' '
}

load "$page" work
for state in "done" running stopped failed notstarted; do
    case $state in
    "done") want=$doneCount ;;
    running) want=0 ;;
    stopped) want=$stoppedCount ;;
    failed) want=$failedCount ;;
    notstarted) want=$notStartedCount ;;
    esac
    [ "$(within "<rect class=\"range $state\"")" = "$want" ] ||
        fail "the span should show $want ranges $state, the DOM has $(within "<rect class=\"range $state\"")"
done
[ "$(within '<g class="band">')" = 40 ] || fail "the sets of $count ranges should be drawn in 40 bands, the DOM has $(within '<g class="band">')"
# The axis under the bands says where each band starts: a label stands at its band's
# left edge, on its tick, not under the band's middle.
python3 -c '
import re, sys
bands = re.findall(r"<g class=\"band\">(.*?)</g>", sys.stdin.read())
labelled = 0
for band in bands:
    text = re.search(r"<text [^>]*x=\"([0-9.]+)\"[^>]*text-anchor=\"(\w+)\"", band)
    if not text:
        continue
    labelled += 1
    tick = re.search(r"<line class=\"tick\" x1=\"([0-9.]+)\"", band)
    bars = [float(x) for x in re.findall(r"<rect class=\"s\d+\" x=\"([0-9.]+)\"", band)]
    if not tick or tick.group(1) != text.group(1) or text.group(2) != "start" or any(x < float(tick.group(1)) for x in bars):
        sys.exit("a band label is not at the start of its band: " + band[:400])
if labelled == 0:
    sys.exit("no band has a label")
' <<<"$dom" || fail "the bands' labels should stand where their bands start"
[ "$(within '<circle class="pt"')" = "$timed" ] ||
    fail "the rate should show the $timed timed ranges, the DOM has $(within '<circle class="pt"')"

# A range folder: one range in the bar, 20 bands of its span.
"$program" status "$work/ranges/${ranges[3]}" --html "$scratch/range.html" >/dev/null || fail "status --html of a range failed"
load "$scratch/range.html" range
[ "$(within '<rect class="range stopped"')" = 1 ] || fail "a stopped range's page should show it stopped: $(within '<rect class="range')"
[ "$(within '<g class="band">')" = 20 ] || fail "a range's page should have 20 bands, it has $(within '<g class="band">')"

passed "the page of $count ranges ($size bytes) and of a range load in Chromium with every range, band and point; screenshots in $artifacts"
