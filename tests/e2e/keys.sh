# Keys and the mouse on the real binary: arrows, number keys and space change what the window
# shows; a drag moves the tile and a key after it nudges from there; Esc ends the tool with
# status 0 and writes no offsets file.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
red_blue_tile_set "$dir"

start_tool "$dir"

# "first last" window columns of the tile's colour $1 (hex) on window row $2, or nothing.
tile_columns() {
    import -window root -crop "1600x1+0+$(($2 + oy))" -depth 8 txt:- 2>/dev/null |
        awk -v c="#$1" -v ox="$ox" -F'[,:]' 'index($0, c) { x = $1 - ox; if (first == "") first = x; last = x }
            END { if (first != "") print first, last }'
}
# Waits up to 3 s for the tile of colour $1 to cover window columns $2 to $3 on row 440.
expect_tile() {
    local got="" i
    for i in $(seq 60); do
        got=$(tile_columns "$1" 440)
        [ "$got" = "$2 $3" ] && return 0
        sleep 0.05
    done
    fail "$4: tile #$1 covers columns '$got' on row 440, expected $2 to $3"
}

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
for i in $(seq 60); do
    [ -z "$(tile_columns FF0000 440)" ] && [ "$(tile_columns FF0000 580)" = "624 655" ] && break
    sleep 0.05
done
[ "$(tile_columns FF0000 580)" = "624 655" ] || fail "space did not put the tile on the baseline"
keys_to "$id" space space
expect_tile FF0000 624 655 "space twice more: back to MIDDLE"

# A left-button drag. The pass that first sees the button down takes the anchor, and only the
# last event of a pass counts, so the press is held until a key's placement shows the drag
# has begun: pressed 10 pixels right of the centre, X offset 20 and the tile 40 pixels right.
# Then 10 pixels further: X offset 30, the tile 60 pixels right; "6" nudges from there.
xdotool mousemove $((650 + ox)) $((450 + oy))
xdotool mousedown 1
keys_to "$id" x
expect_tile FF0000 664 695 "the drag's first pass"
xdotool mousemove $((660 + ox)) $((450 + oy))
sleep 0.2
xdotool mouseup 1
keys_to "$id" x
expect_tile FF0000 684 715 "the drag moved the tile"
keys_to "$id" 6
expect_tile FF0000 686 717 "6 after the drag"

# Alt goes down here and up in another window (the pointer elsewhere, the focus on the root):
# the next key must not count Alt as still held, or Right would be Alt+Right and do nothing.
root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
xdotool mousemove $((600 + ox)) $((400 + oy))
xdotool windowfocus --sync "$id"
xdotool keydown Alt_L
sleep 0.2
xdotool mousemove 1590 1190
xdotool windowfocus --sync "$root"
xdotool keyup Alt_L
sleep 0.2
xdotool mousemove $((600 + ox)) $((400 + oy))
keys_to "$id" Right
expect_tile 0000FF 624 655 "Right after Alt was released elsewhere"

# Xlib turns Ctrl+3 into character 27, the Esc character: the tool must go on running, and Ctrl
# with a command key or an arrow runs no command.
keys_to "$id" ctrl+3 ctrl+Right ctrl+6 ctrl+2
sleep 0.3
kill -0 "$PID" 2>/dev/null || fail "Ctrl+3 ended the tool"
keys_to "$id" x
expect_tile 0000FF 624 655 "Ctrl with 3, Right, 6 and 2 changed nothing"

xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
keys_to "$id" Escape
wait_exit "$PID" 3 || fail "still running after Esc"
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Esc"
[ -e "$dir/offsets.txt" ] && fail "Esc wrote offsets.txt"
echo "keys: ok"
