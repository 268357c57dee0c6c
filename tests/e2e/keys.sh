# Keys and the mouse on the real binary: arrows, number keys and space change what the window
# shows; a drag moves the tile and a key after it nudges from there; Esc ends the tool with
# status 0 and writes no offsets file.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/tiles"
printf 'TILEDATA_START\r\n0,0,0,0\r\n2,1\r\nred,blue\r\n' >"$dir/tiles/conf.txt"
convert -size 16x16 xc:'#ff0000' "PNG32:$dir/tiles/red.png"
convert -size 16x16 xc:'#0000ff' "PNG32:$dir/tiles/blue.png"
convert -size 4x4 xc:'#00ff00' "PNG32:$dir/writetile.png"

(cd "$dir" && exec ./tavrikel) &
PID=$!
id=$(wait_window Tavrikel 10) || fail "no window"
wait_size "$id" 1280 900 5 "the window did not take the picture's size"
read -r ox oy < <(window_origin "$id")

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

# A left-button drag from the centre 10 pixels to the right: X offset 10, the tile 20 pixels
# right; then "6" nudges from there. The pauses let a pass see the press alone, or the drag
# would begin at 650 and double the distance.
xdotool mousemove $((640 + ox)) $((450 + oy))
xdotool mousedown 1
sleep 0.2
xdotool mousemove $((650 + ox)) $((450 + oy))
sleep 0.2
xdotool mouseup 1
keys_to "$id" x
expect_tile FF0000 644 675 "the drag moved the tile"
keys_to "$id" 6
expect_tile FF0000 646 677 "6 after the drag"

xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
keys_to "$id" Escape
wait_exit "$PID" 3 || fail "still running after Esc"
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Esc"
[ -e "$dir/offsets.txt" ] && fail "Esc wrote offsets.txt"
echo "keys: ok"
