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

start_tool "$dir"
pixel_is() { [ "$(screen_pixel "$1" "$2")" = "$3" ]; }
# The lightest background, grey 150, so that the black bars of the kept proportions stand out.
# It fades in by one grey step per pass (read clear of the text overlay).
keys_to "$id" plus plus plus
background="150 150 150"
eventually pixel_is $((100 + ox)) $((300 + oy)) "$background" ||
    fail "the background did not reach grey 150 ($(screen_pixel $((100 + ox)) $((300 + oy))))"

# Colours on screen row $1 from column $2 to $3, one per line, counted.
distinct_colours() {
    screen_text $(($3 - $2 + 1)) 1 "$2" "$1" |
        sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p' | sort -u | wc -l
}
# The tile's left edge: image column 624 lies at screen column 780 when stretched to 1600 wide.
# Nearest-pixel drawing shows two colours there, smoothing shows blends between them.
edge_colours() { distinct_colours 600 770 790; }

step() {
    keys_to "$id" alt+Return
}
edge_colours_are() { [ "$(edge_colours)" "$1" 2 ]; }
# The black bar of the kept proportions above the picture: window rows 1 to 36 black all across.
# The stretched modes show the grey background and the text overlay there.
bar_above() {
    local fx fy
    read -r fx fy < <(window_origin "$id")
    screen_shot 0 $((fy + 1)) 1600 36 >"$dir/bar.ppm" 2>/dev/null && [ "$(not_black "$dir/bar.ppm")" = 0 ]
}
# Stretched without smoothing: background left of the tile, the tile at the screen's centre,
# two colours at its edge. Window pixel (788, 587) is image pixel (630, 440), in the tile and
# clear of the guide bands, which pulse.
stretched() {
    local fx fy
    read -r fx fy < <(window_origin "$id")
    pixel_is 200 400 "$background" && pixel_is $((788 + fx)) $((587 + fy)) "255 0 0" && edge_colours_are -eq &&
        ! bar_above
}

step
wait_size "$id" 1600 1200 "first Alt+Enter: not full screen"
eventually stretched || fail "stretched: pixel (200, 400) $(screen_pixel 200 400), window pixel (788, 587) $(screen_pixel 788 587), $(edge_colours) colours at the tile's edge"

# A drag in full screen lands on the image's pixels. Window pixel (810, 600) is image pixel
# (648, 450): pressed there, X offset 16 and the tile 32 image pixels right (image columns 656
# to 687, window columns 820 to 859). 25 window pixels further right are 20 image pixels: X
# offset 36, image columns 696 to 727, window columns 870 to 909. Only the last mouse event of
# a pass counts and a drag shows only at the next placement, so the button is held at each
# place until the screen shows it. (Without a window manager the full-screen window may not
# sit exactly at 0, 0.)
read -r fx fy < <(window_origin "$id")
red_columns() {
    screen_text 1600 1 0 $(($1 + fy)) |
        awk -F'[,:]' -v ox="$fx" '/#FF0000/ { x = $1 - ox; if (first == "") first = x; last = x } END { print first, last }'
}
red_at_600() { [ "$(red_columns 600)" = "$1 $2" ]; }
xdotool mousemove --window "$id" 810 600
xdotool mousedown 1
keys_to "$id" x
eventually red_at_600 820 859 || fail "stretched: the drag's first pass put the tile at window columns $(red_columns 600), expected 820 to 859"
xdotool mousemove --window "$id" 835 600
eventually red_at_600 870 909 || fail "stretched: the dragged tile covers window columns $(red_columns 600), expected 870 to 909"
xdotool mouseup 1
keys_to "$id" 5
eventually edge_colours_are -eq || fail "stretched: 5 did not bring the tile back"

step
wait_size "$id" 1600 1200 "second Alt+Enter"
eventually edge_colours_are -gt || fail "stretched and smoothed: no blended colours at the tile's edge"

step
wait_size "$id" 1600 1200 "third Alt+Enter"
# 1600 x 1124 between bars of 38 rows above and below (window rows 0 to 37 and 1162 to 1199).
eventually bar_above || fail "kept proportions: no black bar above"
pixel_is 800 1190 "0 0 0" || fail "kept proportions: no black bar below"
pixel_is 200 400 "$background" || fail "kept proportions: no picture below the bar"
read -r fx fy < <(window_origin "$id")
for row in 37 1162; do
    pixel_is $((1500 + fx)) $((row + fy)) "0 0 0" || fail "kept proportions: window row $row is not in a bar"
done
for row in 38 1161; do
    pixel_is $((1500 + fx)) $((row + fy)) "$background" || fail "kept proportions: window row $row is not in the picture"
done
edge_colours_are -eq || fail "kept proportions: smoothed"

step
eventually edge_colours_are -gt || fail "kept and smoothed: no blended colours"
pixel_is 800 10 "0 0 0" || fail "kept and smoothed: no black bar above"

step
wait_size "$id" 1280 900 "fifth Alt+Enter: the window did not come back"
read -r ox oy < <(window_origin "$id")
eventually pixel_is $((630 + ox)) $((440 + oy)) "255 0 0" || fail "windowed again: the tile is not in place"

xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" || fail "still running after the close button"
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "keys_fullscreen: ok"
