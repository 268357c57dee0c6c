# The text overlay in the window's own pixels: the offset header on row 1 and the X and Y
# offsets on row 2 are read cell by cell against the built-in font's glyphs (the colours
# pulse, so a cell is read as the set of its pixels that are not black), before and after the
# key "6" moves the selected tile's X offset from 0 to 1.
source "$(dirname "$0")/lib.sh"

GLYPHS=$BUILD/generated/font_glyphs.cpp
[ -f "$GLYPHS" ] || fail "no generated glyph table at $GLYPHS"
dir=$(make_tool_folder)
trap 'kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
PID=
mkdir -p "$dir/tiles"
printf 'A test set\r\nTILEDATA_START\r\n0,0,0,0\r\n2,1\r\nred,other\r\n' >"$dir/tiles/conf.txt"
convert -size 16x16 xc:'#ff0000' "PNG32:$dir/tiles/red.png"
convert -size 8x8 xc:'#0000ff' "PNG32:$dir/tiles/other.png"
convert -size 20x10 xc:'#00ff00' "PNG32:$dir/writetile.png"

# The glyph of a byte as 128 characters 0 and 1, rows from the top, pixels from the left.
glyph() {
    awk -v code="$1" '$0 ~ ("// " code " U\\+") {
        gsub(/[{},]/, " "); out = ""
        for (i = 1; i <= 16; ++i) {
            v = (index("0123456789ABCDEF", substr($i, 3, 1)) - 1) * 16 + index("0123456789ABCDEF", substr($i, 4, 1)) - 1
            for (b = 7; b >= 0; --b) out = out (int(v / 2 ^ b) % 2)
        }
        print out; exit
    }' "$GLYPHS"
}

# The cell of (row, column) in the last screenshot as 128 characters: 1 where the pixel is not
# black.
cell() {
    local x=$(( ($2 - 1) * 8 + origin_x )) y=$(( ($1 - 1) * 16 + origin_y ))
    convert "$dir/screen.ppm" -crop "8x16+$x+$y" +repage -depth 8 txt:- |
        awk 'NR > 1 { printf "%s", ($3 == "#000000") ? "0" : "1" } END { print "" }'
}

shoot() {
    screen_shot >"$dir/screen.ppm" || fail "cannot capture the screen"
    read -r origin_x origin_y < <(window_origin "$id")
}

# Row $1 from column $2 shows text $3, each byte's glyph in its cell.
shows() {
    local row=$1 column=$2 text=$3 i code
    for (( i = 0; i < ${#text}; ++i )); do
        code=$(printf '%d' "'${text:i:1}")
        [ "${text:i:1}" = " " ] && code=32
        [ "$(cell "$row" $(( column + i )))" = "$(glyph "$code")" ] || return 1
    done
}

# Waits for a frame whose row and column show the text: a frame made in a pass that handled a
# key has no overlay, so one screenshot may miss it.
shot_shows() {
    shoot
    shows "$@"
}
expect_text() {
    eventually shot_shows "$@" || fail "row $1 from column $2 does not show '$3'"
}

"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel) || fail "no window"
wait_size "$id" 1280 900 "the window did not take the picture's size"
# On a bare display the window opens at the screen's top-left corner, wholly on the screen:
# its first text row and column are read through its origin.
xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"

expect_text 1 1 "OFFSET:    X    |    Y"
expect_text 2 11 " 0 "
expect_text 2 21 " 0 "

keys_to "$id" 6
expect_text 2 11 " 1 "
expect_text 2 21 " 0 "

keys_to "$id" 4 4 4
expect_text 2 11 "-2 "

"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" || fail "still running after the close button"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
PID=
echo "overlay: ok"
