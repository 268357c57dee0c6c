# The real binary on a tile set whose first tile is a 16 x 16 opaque red square: the window's
# own pixels show red where the tile lies at double size (away from the guide bands), the
# background black, and the decoration image near the bottom-left corner.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
trap 'kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/tiles"
printf 'A test set\r\nTILEDATA_START\r\n0,0,0,0\r\n2,1\r\nred,other\r\n' >"$dir/tiles/conf.txt"
convert -size 16x16 xc:'#ff0000' "PNG32:$dir/tiles/red.png"
convert -size 8x8 xc:'#0000ff' "PNG32:$dir/tiles/other.png"
convert -size 20x10 xc:'#00ff00' "PNG32:$dir/writetile.png"

"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel 10) || fail "no window"
wait_size "$id" 1280 900 5 "the window did not take the picture's size"
sleep 0.5
xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
# The screen as shown; without a window manager the window may lie partly off the screen
# (at -1, -1), so pixels are found through the window's origin.
import -window root "$dir/screen.png" 2>/dev/null || fail "cannot capture the screen"
read -r origin_x origin_y < <(window_origin "$id")

pixel() {
    convert "$dir/screen.png" -crop "1x1+$(($1 + origin_x))+$(($2 + origin_y))" -depth 8 txt:- |
        sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p'
}
expect() {
    local got
    got=$(pixel "$1" "$2")
    [ "$got" = "$3" ] || fail "pixel ($1, $2) is #$got, expected #$3 ($4)"
}
# The tile covers columns 624 to 655 and rows 435 to 466; the bands lie on columns 640 and 641
# and rows 451 and 452.
for xy in "624 435" "655 466" "630 440" "650 460" "624 466" "655 435"; do
    expect $xy FF0000 "tile"
done
expect 623 440 000000 "left of the tile"
expect 630 467 000000 "below the tile"
expect 100 100 000000 "background"
expect 1200 800 000000 "background"
# The decoration image, 20 x 10, stretched to about 30 x 41 near the bottom-left corner: its
# rectangle always covers column 10 and row 840, whatever the pulse.
expect 10 840 00FF00 "decoration image"
expect 200 840 000000 "right of the decoration image"

"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" 2 || fail "still running after the close button"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
PID=
echo "first tile: ok"
