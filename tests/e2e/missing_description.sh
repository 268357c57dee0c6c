# Started in a folder without tiles/conf.txt, the tool shows "Unhandled Error #76" (line 7)
# first, then error 52 at lines 8 and 9 in turn; No ends it with status 0. Each box is
# compared pixel for pixel with a box of the expected text shown by show_box.
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrikel-e2e-XXXXXX")
PID= dir=
cleanup() {
    end_processes "$PID"
    rm -rf "$WORK" "$dir"
}
trap cleanup EXIT

reference 76 7 "Path not found"
reference 52 8 "Bad file name or number"
reference 52 9 "Bad file name or number"

# The tool alone in its folder: no tiles, no decoration image.
dir=$(make_tool_folder)
"$dir/tavrikel" &
PID=$!

expect_box 76 7 Return
expect_box 52 8 Return
expect_box 52 9 Return
expect_box 52 8 Return
expect_box 52 9 n
wait_exit "$PID" || fail "still running after No"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after No"
PID=

# The close button while a box is open: the stop is given (the timer thread, which serves
# until the stop signal, ends), yet the box stays until it is answered; after Yes the tool ends
# at the next statement without showing another box.
"$dir/tavrikel" &
PID=$!
box=$(wait_window "Unhandled Error #76") || fail "no first box"
window=$(wait_window Tavrikel) || fail "no window"
timer=$(tool_thread 3)
[ -n "$timer" ] || fail "no timer thread"
"$HELPERS/send_wm_delete" "$window"
timer_ended() { [ ! -e "/proc/$PID/task/$timer" ]; }
eventually timer_ended || fail "the close button gave no stop signal"
kill -0 "$PID" 2>/dev/null || fail "the tool ended while its box was open"
xdotool search --name '^Unhandled Error #76$' >/dev/null || fail "the box went away unanswered"
keys_to "$box" Return
wait_exit "$PID" || fail "still running after Yes with the close button pressed"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the close button"
PID=
echo "missing description: ok"
