# Under a window manager (openbox) the window shows its whole picture again whenever the window
# system asks for it: when it has grown to the picture's size while the error box of start-up
# waits, and when another window passes over it during a pause. No pixel of the window is left
# unpainted or showing the other window, and during the pause it is the picture shown before.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID= WM_PID= COVER_PID=
cleanup() {
    end_processes "$PID" "$COVER_PID" "$WM_PID"
    rm -rf "$dir"
}
trap cleanup EXIT

start_openbox "$dir/openbox.log"

# Waits up to 30 seconds for command "$@" to succeed.
wait_for() {
    local deadline=$(( $(date +%s) + 30 ))
    until "$@"; do
        [ "$(date +%s)" -le "$deadline" ] || return 1
        sleep 0.05
    done
}

# --- Without tiles/, start-up stops at line 7 with error 76. Behind the box the window has grown
# from 640 x 400 to the screen image's size, 1280 x 900, and is black all over: no picture has
# been presented yet, and the one made of the new screen image is black.
(cd "$dir" && exec ./tavrikel) &
PID=$!
id=$(wait_window Tavrikel 30) || fail "no window"
box=$(wait_window 'Unhandled Error #76' 30) || fail "no error box for the missing tiles/"
wait_size "$id" 1280 900 30 "the window did not take the picture's size"
# The root still names the running window manager: the tool took away nothing it should not.
check=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*# //p')
xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "# $check" ||
    fail "the window manager's check window $check is no longer named"
all_black_but_box() {
    visible_shot "$id" "$dir/start.png" "$box"
    [ "$(not_black "$dir/start.png")" = 0 ]
}
wait_for all_black_but_box ||
    fail "while the box waits, $(not_black "$dir/start.png") pixels of the window are not black ($(visible_part "$id"))"
keys_to "$box" n
wait_exit "$PID" 30 || { PID=; fail "still running after No"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after No"

# --- A pause, and a window passed across the tool's window and closed.
red_blue_tile_set "$dir"
start_tool "$dir"
tile_shown() { [ "$(screen_pixel $((ox + 630)) $((oy + 440)))" = "255 0 0" ]; }
wait_for tile_shown || fail "the red tile is not shown"

# The program thread is the first thread the process started: the nearest id after the
# process's own, counting round past the highest id.
program_thread() {
    local pid_max
    pid_max=$(cat /proc/sys/kernel/pid_max)
    ls "/proc/$PID/task" | awk -v p="$PID" -v m="$pid_max" \
        '$1 != p {d = ($1 - p + m) % m; if (best == "" || d < nearest) {best = $1; nearest = d}} END {print best}'
}
thread=$(program_thread)
# A paused program thread sleeps at its end-of-statement check; running, it never sleeps. Three
# looks in a row rule out a passing wait.
sleeping() { grep -q nanosleep "/proc/$PID/task/$thread/wchan" 2>/dev/null; }
paused() { sleeping && sleep 0.02 && sleeping && sleep 0.02 && sleeping; }
keys_to "$id" Pause
wait_for paused || fail "the program thread did not pause (it waits in $(cat "/proc/$PID/task/$thread/wchan"))"
visible_shot "$id" "$dir/before.png"
read -r vx vy _ _ < <(visible_part "$id")

# Matches the visible part of the window with the picture taken before the cover came.
as_before() {
    visible_shot "$id" "$dir/now.png"
    same_picture "$dir/before.png" "$dir/now.png"
}
# The colour "r g b" of pixel ($1, $2) of the picture taken before the cover came.
before_pixel() {
    convert "$dir/before.png" -crop "1x1+$1+$2" -depth 8 txt:- |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1
}
cyan_at() { [ "$(screen_pixel "$1" "$2")" = "0 255 255" ]; }

xmessage -geometry "600x400+$((vx + 100))+$((vy + 100))" -bg '#00FFFF' -fg '#00FFFF' cover 2>/dev/null &
COVER_PID=$!
cover=$(wait_window xmessage 30) || fail "no cover window"
wait_for cyan_at $((vx + 400)) $((vy + 300)) || fail "the cover window is not shown over the tool's window"
# Passing across: what the cover leaves is drawn again, the tool's picture of before.
xdotool windowmove "$cover" $((vx + 400)) $((vy + 300))
left_behind() { [ "$(screen_pixel $((vx + 150)) $((vy + 150)))" = "$(before_pixel 150 150)" ]; }
wait_for cyan_at $((vx + 700)) $((vy + 500)) || fail "the cover window did not move"
wait_for left_behind || fail "where the cover was, the window shows $(screen_pixel $((vx + 150)) $((vy + 150)))"
kill "$COVER_PID"
wait "$COVER_PID" 2>/dev/null
COVER_PID=
wait_for as_before ||
    fail "after the cover went, $(compare -metric AE "$dir/before.png" "$dir/now.png" null: 2>&1) pixels differ from the picture before it"
wait_for paused || fail "the pause ended by itself"

keys_to "$id" Right  # ends the pause
"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" 30 || { PID=; fail "still running after the close button"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the close button"
echo "repaint: ok"
