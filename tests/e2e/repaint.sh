# The window shows its whole picture again whenever the window system asks for it: on a bare
# display when it comes onto the screen at a new size during a pause, and under a window manager
# (openbox) when it has grown to the picture's size while the error box of start-up waits, and
# when another window passes over it during a pause. No pixel of the window is left unpainted or
# showing the other window, and during the pause it is the picture shown before.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID= WM_PID= COVER_PID= BACKDROP_PID=
cleanup() {
    [ -n "$PID" ] && kill -CONT "$PID" 2>/dev/null
    end_processes "$PID" "$COVER_PID" "$BACKDROP_PID" "$WM_PID"
    rm -rf "$dir"
}
trap cleanup EXIT
cyan_at() { [ "$(screen_pixel "$1" "$2")" = "0 255 255" ]; }

# --- On a bare display, the window made off the screen and the tool paused there: the window
# library draws nothing while none of the window can be seen, so no picture has been shown. With
# the tool stopped, the window is given the picture's size and moved onto the screen; let go on,
# the tool meets all of that at once and draws the window for the first time, black all over at
# its new size. The GL library draws that first picture at the size the window was made with
# (640 x 400), and what lies outside it keeps what lay there before (a cyan window laid under it
# here, as the bare root is black like the picture): the tool must draw the picture once more,
# and nothing else would during the pause. (At start-up, in the next part, an expose that comes
# late or the error box's placement can draw it again and hide a redraw that was lost.)
red_blue_tile_set "$dir"
xmessage -title backdrop -geometry 1600x1200+0+0 -bg '#00FFFF' -fg '#00FFFF' backdrop 2>/dev/null &
BACKDROP_PID=$!
eventually cyan_at 1300 1000 || fail "the backdrop window is not shown"
(cd "$dir" && exec ./tavrikel -geometry +2000+2000) &
PID=$!
id=$(wait_window Tavrikel) || fail "off the screen: no window"
keys_to "$id" Pause
wait_paused "Pause off the screen"
kill -STOP "$PID"
xdotool windowsize "$id" 1280 900 windowmove "$id" 0 0
at_0_0() { [ "$(window_origin "$id")" = "0 0" ]; }
eventually at_0_0 || fail "the window was not moved onto the screen"
kill -CONT "$PID"
wait_size "$id" 1280 900 "the window was not given the picture's size"
all_black() {
    visible_shot "$id" "$dir/first.png"
    [ "$(not_black "$dir/first.png")" = 0 ]
}
eventually all_black ||
    fail "moved onto the screen in a pause, $(not_black "$dir/first.png") pixels of the window are not black"
eventually paused || fail "the pause ended by itself"
"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" || { PID=; fail "still running after the close button"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the close button"
end_processes "$BACKDROP_PID"
BACKDROP_PID=

# --- Without tiles/, start-up stops at line 7 with error 76. Behind the box the window has grown
# from 640 x 400 to the screen image's size, 1280 x 900, and is black all over: no picture has
# been presented yet, and the one made of the new screen image is black.
start_openbox "$dir/openbox.log"
rm -rf "$dir/tiles"
(cd "$dir" && exec ./tavrikel) &
PID=$!
id=$(wait_window Tavrikel) || fail "no window"
box=$(wait_window 'Unhandled Error #76') || fail "no error box for the missing tiles/"
wait_size "$id" 1280 900 "the window did not take the picture's size"
# The root still names the running window manager: the tool took away nothing it should not.
check=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*# //p')
xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "# $check" ||
    fail "the window manager's check window $check is no longer named"
all_black_but_box() {
    visible_shot "$id" "$dir/start.png" "$box"
    [ "$(not_black "$dir/start.png")" = 0 ]
}
eventually all_black_but_box ||
    fail "while the box waits, $(not_black "$dir/start.png") pixels of the window are not black ($(visible_part "$id"))"
keys_to "$box" n
wait_exit "$PID" || { PID=; fail "still running after No"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after No"

# --- A pause, and a window passed across the tool's window and closed.
red_blue_tile_set "$dir"
start_tool "$dir"
tile_shown() { [ "$(screen_pixel $((ox + 630)) $((oy + 440)))" = "255 0 0" ]; }
eventually tile_shown || fail "the red tile is not shown"

keys_to "$id" Pause
wait_paused "Pause"
visible_shot "$id" "$dir/before.png"
read -r vx vy _ _ < <(visible_part "$id")

# Matches the visible part of the window with the picture taken before the cover came.
as_before() {
    visible_shot "$id" "$dir/now.png"
    same_picture "$dir/before.png" "$dir/now.png"
}
# The colour "r g b" of pixel ($1, $2) of the picture taken before the cover came.
before_pixel() {
    convert "$dir/before.png" -crop "1x1+$1+$2" -depth 8 txt:- |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1
}
xmessage -geometry "600x400+$((vx + 100))+$((vy + 100))" -bg '#00FFFF' -fg '#00FFFF' cover 2>/dev/null &
COVER_PID=$!
cover=$(wait_window xmessage) || fail "no cover window"
eventually cyan_at $((vx + 400)) $((vy + 300)) || fail "the cover window is not shown over the tool's window"
# Passing across: what the cover leaves is drawn again, the tool's picture of before.
xdotool windowmove "$cover" $((vx + 400)) $((vy + 300))
left_behind() { [ "$(screen_pixel $((vx + 150)) $((vy + 150)))" = "$(before_pixel 150 150)" ]; }
eventually cyan_at $((vx + 700)) $((vy + 500)) || fail "the cover window did not move"
eventually left_behind || fail "where the cover was, the window shows $(screen_pixel $((vx + 150)) $((vy + 150)))"
end_processes "$COVER_PID"
COVER_PID=
eventually as_before ||
    fail "after the cover went, $(compare -metric AE "$dir/before.png" "$dir/now.png" null: 2>&1) pixels differ from the picture before it"
eventually paused || fail "the pause ended by itself"

keys_to "$id" Right  # ends the pause
"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" || { PID=; fail "still running after the close button"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the close button"
echo "repaint: ok"
