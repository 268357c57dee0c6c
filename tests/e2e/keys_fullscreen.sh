# Alt+Enter on the real binary (screen 1600 x 1200): stretched, stretched and smoothed,
# proportions kept, proportions kept and smoothed, and the fifth press brings the window back.
# None of these presses reaches the editor as a key.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/tiles"
printf 'TILEDATA_START\r\n0,0,0,0\r\n1,1\r\nred\r\n' >"$dir/tiles/conf.txt"
convert -size 16x16 xc:'#ff0000' "PNG32:$dir/tiles/red.png"
convert -size 4x4 xc:'#00ff00' "PNG32:$dir/writetile.png"

(cd "$dir" && exec ./tavrikel) &
PID=$!
id=$(wait_window Tavrikel 10) || fail "no window"
wait_size "$id" 1280 900 5 "the window did not take the picture's size"
# The lightest background, so that the black bars of the kept proportions stand out.
keys_to "$id" plus plus plus
sleep 0.3
read -r ox oy < <(window_origin "$id")
background=$(screen_pixel $((100 + ox)) $((300 + oy)))  # clear of the text overlay
[ "$background" != "0 0 0" ] || fail "the background did not lighten"

# Colours on screen row $1 from column $2 to $3, one per line, counted.
distinct_colours() {
    import -window root -crop "$(($3 - $2 + 1))x1+$2+$1" -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p' | sort -u | wc -l
}
# The tile's left edge: image column 624 lies at screen column 780 when stretched to 1600 wide.
# Nearest-pixel drawing shows two colours there, smoothing shows blends between them.
edge_colours() { distinct_colours 600 770 790; }

step() {
    keys_to "$id" alt+Return
    sleep 0.5
}

step
wait_size "$id" 1600 1200 5 "first Alt+Enter: not full screen"
[ "$(screen_pixel 800 600)" = "255 0 0" ] || fail "stretched: no tile at the screen's centre"
[ "$(screen_pixel 200 400)" = "$background" ] || fail "stretched: no background left of the tile"
[ "$(edge_colours)" = 2 ] || fail "stretched: $(edge_colours) colours at the tile's edge, expected 2"

step
wait_size "$id" 1600 1200 5 "second Alt+Enter"
[ "$(edge_colours)" -gt 2 ] || fail "stretched and smoothed: no blended colours at the tile's edge"

step
wait_size "$id" 1600 1200 5 "third Alt+Enter"
# 1600 x 1125 between bars of 37 rows above and below.
[ "$(screen_pixel 800 10)" = "0 0 0" ] || fail "kept proportions: no black bar above"
[ "$(screen_pixel 800 1190)" = "0 0 0" ] || fail "kept proportions: no black bar below"
[ "$(screen_pixel 200 400)" = "$background" ] || fail "kept proportions: no picture below the bar"
[ "$(edge_colours)" = 2 ] || fail "kept proportions: smoothed"

step
[ "$(screen_pixel 800 10)" = "0 0 0" ] || fail "kept and smoothed: no black bar above"
[ "$(edge_colours)" -gt 2 ] || fail "kept and smoothed: no blended colours"

step
wait_size "$id" 1280 900 5 "fifth Alt+Enter: the window did not come back"
read -r ox oy < <(window_origin "$id")
[ "$(screen_pixel $((630 + ox)) $((440 + oy)))" = "255 0 0" ] || fail "windowed again: the tile is not in place"

xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" 3 || fail "still running after the close button"
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "keys_fullscreen: ok"
