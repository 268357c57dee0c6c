# Without a window manager. On a bare display nothing places the window: it lies wholly on the
# screen once it has grown to 1280 x 900, its picture's first row and column included. On a
# display whose window manager has gone, leaving the root naming a check window that no longer
# exists, the tool starts all the same and says nothing of it. And the X error handler under
# them, on connections of other threads: a property read of a vanished window passes quietly;
# any other error is told on one line and ends the process with status 1.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID= WM_PID=
cleanup() {
    end_processes "$PID" "$WM_PID"
    rm -rf "$dir"
}
trap cleanup EXIT
red_blue_tile_set "$dir"
read -r screen_w screen_h < <(screen_size)

# Starts the tool with its error output in $dir/$1, waits for its picture, checks that it lies
# wholly on the screen, closes it and checks that it ended with status 0 and printed nothing.
start_on_screen_and_close() {
    (cd "$dir" && exec ./tavrikel 2>"$dir/$1") &
    PID=$! TOOL_ERR=$dir/$1
    local id x y
    id=$(wait_window Tavrikel) || fail "$1: no window ($(cat "$dir/$1"))"
    wait_size "$id" 1280 900 "$1: the window did not take the picture's size"
    read -r x y < <(window_origin "$id")
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + 1280)) -le "$screen_w" ] && [ $((y + 900)) -le "$screen_h" ] ||
        fail "$1: the window lies at ($x, $y), not wholly on the ${screen_w}x$screen_h screen"
    red_at() { [ "$(screen_pixel $((x + 630)) $((y + 440)))" = "255 0 0" ]; }
    eventually red_at || fail "$1: the red tile is not shown"
    "$HELPERS/send_wm_delete" "$id"
    wait_exit "$PID" || { PID=; fail "$1: still running after the close button"; }
    PID=
    [ "$EXIT_STATUS" = 0 ] || fail "$1: exit status $EXIT_STATUS ($(cat "$dir/$1"))"
    [ -s "$dir/$1" ] && fail "$1: the tool printed: $(cat "$dir/$1")"
    return 0
}

# --- A bare display.
start_on_screen_and_close bare.log

# --- openbox started and ended: the root still names its check window, which has gone.
start_openbox "$dir/openbox.log"
check=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*# //p')
end_processes "$WM_PID"
WM_PID=
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
eventually window_gone "$check" || fail "openbox's check window $check outlived it"
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "# $check" || fail "openbox took its name off the root as it ended"
start_on_screen_and_close gone.log

# --- The error handler, on connections of two other threads.
status=0
"$HELPERS/x_errors" >"$dir/x_errors.out" 2>"$dir/x_errors.err" || status=$?
[ "$(cat "$dir/x_errors.out")" = "gone: no property"$'\n'"unmapped: focus" ] ||
    fail "x_errors printed '$(cat "$dir/x_errors.out")' (status $status, $(cat "$dir/x_errors.err"))"
[ "$status" = 1 ] || fail "x_errors ended with status $status after an error that is not harmless"
[ "$(wc -l <"$dir/x_errors.err")" = 1 ] &&
    grep -qE '^X Error of failed request: BadWindow \(invalid Window parameter\), request 8\.0 \(X_MapWindow\), resource 0x[0-9a-f]+$' \
        "$dir/x_errors.err" || fail "the error was told as: $(cat "$dir/x_errors.err")"
echo "no window manager: ok"
