# The real binary opens a window named exactly "Tavrikel" that takes the screen image's size,
# 1280 x 900, and the close button (WM_DELETE_WINDOW) ends it with status 0.
source "$(dirname "$0")/lib.sh"

PID=
dir=$(make_tool_folder)
cleanup() {
    end_processes "$PID"
    rm -rf "$dir"
}
trap cleanup EXIT
cp -r "$BUILD/demo/tiles" "$BUILD/demo/writetile.png" "$dir/"
"$dir/tavrikel" &
PID=$!

id=$(wait_window Tavrikel) || fail "no window named Tavrikel"
wait_size "$id" 1280 900 "the window did not take the picture's size"

# A user's resize snaps back to the picture's size (the resize itself is done when xdotool
# returns: there is no window manager to ask).
xdotool windowsize "$id" 700 500
wait_size "$id" 1280 900 "a resize did not snap back"

"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" || { PID=; fail "still running a minute after the close button"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "window: ok"
