# Keys and the mouse on the real binary: arrows, number keys and space change what the window
# shows; a drag moves the tile and a key after it nudges from there; Esc ends the tool with
# status 0 and writes no offsets file.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
red_blue_tile_set "$dir"

start_tool "$dir"

expect_tile FF0000 624 655 "first tile"
keys_to "$id" Right
expect_tile 0000FF 624 655 "Right selects the second tile"
keys_to "$id" 6 6 6
expect_tile 0000FF 630 661 "6 three times moves it 6 pixels right"
keys_to "$id" 4 5
expect_tile 0000FF 624 655 "4 then 5 brings it back"
keys_to "$id" Left
expect_tile FF0000 624 655 "Left selects the first tile"
# Space: BOTTOM puts the tile on the baseline at two thirds of the height (rows 568 to 599).
keys_to "$id" space
on_baseline() { [ -z "$(tile_columns FF0000 440)" ] && tile_covers FF0000 624 655 580; }
eventually on_baseline || fail "space did not put the tile on the baseline"
keys_to "$id" space space
expect_tile FF0000 624 655 "space twice more: back to MIDDLE"

# A left-button drag. Only the last mouse event of a pass counts, and a drag shows only at the
# next placement (after a key, or every 100 passes), so each position is held until the screen
# shows it: pressed 10 pixels right of the centre, X offset 20 and the tile 40 pixels right
# (the key "x" places the tile sooner, unless it came in the same pass as the press). Then,
# the button still held, 10 pixels further: X offset 30, the tile 60 pixels right; only then
# is it released. "6" nudges from there.
xdotool mousemove --window "$id" 650 450
xdotool mousedown 1
keys_to "$id" x
expect_tile FF0000 664 695 "the drag's first pass"
xdotool mousemove --window "$id" 660 450
expect_tile FF0000 684 715 "the drag moved the tile"
xdotool mouseup 1
keys_to "$id" 6
expect_tile FF0000 686 717 "6 after the drag"

# Alt goes down here and up in another window (the pointer elsewhere, the focus on the root):
# the next key must not count Alt as still held, or Right would be Alt+Right and do nothing.
root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
xdotool mousemove $((600 + ox)) $((400 + oy))
xdotool windowfocus --sync "$id"
xdotool keydown Alt_L
xdotool mousemove 1590 1190
xdotool windowfocus --sync "$root"
xdotool keyup Alt_L
xdotool mousemove $((600 + ox)) $((400 + oy))
keys_to "$id" Right
expect_tile 0000FF 624 655 "Right after Alt was released elsewhere"

# Xlib turns Ctrl+3 into character 27, the Esc character: the tool must go on running, and Ctrl
# with a command key or an arrow runs no command. The "6" after them shows that they were
# taken: one nudge from where the blue tile was.
keys_to "$id" ctrl+3 ctrl+Right ctrl+6 ctrl+2 6
expect_tile 0000FF 626 657 "Ctrl with 3, Right, 6 and 2 changed nothing, or the tool ended"

xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
keys_to "$id" Escape
wait_exit "$PID" || fail "still running after Esc"
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Esc"
[ -e "$dir/offsets.txt" ] && fail "Esc wrote offsets.txt"
echo "keys: ok"
