# Started in a folder without tiles/conf.txt, the tool shows "Unhandled Error #76" (line 7)
# first, then error 52 at lines 8 and 9 in turn; No ends it with status 0. Each box is
# compared pixel for pixel with a box of the expected text shown by show_box.
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d /tmp/tavrikel-e2e-XXXXXX)
trap 'kill $PID 2>/dev/null; rm -rf "$WORK"' EXIT
PID=

# A reference picture of the box for (number, line, message), taken once the box is drawn: its
# text area holds text (more than one colour), and a second picture shows the same.
reference() {
    local number=$1 line=$2 message=$3 id pid ref=$WORK/ref_${1}_${2}.png
    "$HELPERS/show_box" "Unhandled Error #$number" "Line: $line (in main module)"$'\n'"$message"$'\n'"Continue?" yes_no \
        >/dev/null 2>&1 &
    pid=$!
    id=$(wait_window "Unhandled Error #$number") || fail "no reference box"
    drawn() {
        capture_window "$id" "$WORK/first.png"
        [ "$(convert "$WORK/first.png" -crop "$(( $(identify -format '%w' "$WORK/first.png") - 32 ))x36+16+16" +repage -format '%k' info:)" -ge 2 ] &&
            capture_window "$id" "$ref" && same_picture "$WORK/first.png" "$ref"
    }
    eventually drawn || fail "the reference box for error $number, line $line is not drawn"
    keys_to "$id" Return
    wait_exit "$pid" || fail "the reference box did not close"
}
reference 76 7 "Path not found"
reference 52 8 "Bad file name or number"
reference 52 9 "Bad file name or number"

# The tool alone in its folder: no tiles, no decoration image.
dir=$(make_tool_folder)
"$dir/tavrikel" &
PID=$!

# Waits for the tool's box showing (number, line), then answers it with a key. Consecutive
# boxes never look alike, and a new box may reuse the old one's window id, so the box is
# recognised by its picture.
expect_box() {
    local number=$1 line=$2 answer=$3 id deadline=$((SECONDS + PATIENCE))
    while [ "$SECONDS" -le "$deadline" ]; do
        for id in $(xdotool search --name "^Unhandled Error #${number}\$" 2>/dev/null); do
            import -window "$id" "$WORK/box.png" 2>/dev/null || continue
            if same_picture "$WORK/box.png" "$WORK/ref_${number}_${line}.png"; then
                keys_to "$id" "$answer"
                return 0
            fi
        done
        sleep 0.1
    done
    fail "no box of error $number for line $line"
}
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
rm -rf "$dir"
echo "missing description: ok"
