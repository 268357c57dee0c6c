# The real binary on a tile set whose first tile is a 16 x 16 opaque red square: the window's
# own pixels show red where the tile lies at double size (away from the guide bands), the
# background black, and the decoration image near the bottom-left corner.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session_lib.bash"

dir=$(make_tool_folder)
SHOT=$dir/screen.ppm
PID=
trap 'kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/tiles"
printf 'A test set\r\nTILEDATA_START\r\n0,0,0,0\r\n2,1\r\nred,other\r\n' >"$dir/tiles/conf.txt"
convert -size 16x16 xc:'#ff0000' "PNG32:$dir/tiles/red.png"
convert -size 8x8 xc:'#0000ff' "PNG32:$dir/tiles/other.png"
convert -size 20x10 xc:'#00ff00' "PNG32:$dir/writetile.png"

"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel) || fail "no window"
wait_size "$id" 1280 900 "the window did not take the picture's size"
# The tile covers columns 624 to 655 and rows 435 to 466; the bands lie on columns 640 and 641
# and rows 451 and 452. The decoration image, 20 x 10, stretched to about 30 x 41 near the
# bottom-left corner: its rectangle always covers column 10 and row 840, whatever the pulse.
# The pixels are read through the window's origin.
expect_pixels "$id" "the first tile's picture" \
    624,435=FF0000 655,466=FF0000 630,440=FF0000 650,460=FF0000 624,466=FF0000 655,435=FF0000 \
    623,440=000000 630,467=000000 100,100=000000 1200,800=000000 \
    10,840=00FF00 200,840=000000
xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"

"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" || fail "still running after the close button"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
PID=
echo "first tile: ok"
