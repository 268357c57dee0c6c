# Under a real window manager (openbox in the test's own X server): the window asks for no
# sizing border through _MOTIF_WM_HINTS and keeps move, minimise, close and full screen; keys
# reach it, Alt+Enter fills the screen and brings the window back, and the close button ends
# the tool with status 0.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID=
WM_PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; [ -n "$WM_PID" ] && { kill $WM_PID 2>/dev/null; wait $WM_PID 2>/dev/null; }; rm -rf "$dir"' EXIT
red_blue_tile_set "$dir"

start_openbox "$dir/openbox.log"

start_tool "$dir"

# flags: functions and decorations; functions: move, minimise, maximise, close (no resize);
# decorations: border, title, menu, minimise, maximise (no resize handles).
hints=$(xprop -id "$id" _MOTIF_WM_HINTS)
[ "$hints" = "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x3c, 0x7a, 0x0, 0x0" ] || fail "motif hints: $hints"
# openbox sets the actions once it manages the window.
has_actions() { xprop -id "$id" _NET_WM_ALLOWED_ACTIONS | grep -q _NET_WM_ACTION_; }
eventually has_actions || fail "openbox does not manage the window"
actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
case "$actions" in *_NET_WM_ACTION_RESIZE*) fail "the window manager offers resizing: $actions" ;; esac
for action in MOVE MINIMIZE CLOSE FULLSCREEN; do
    case "$actions" in *_NET_WM_ACTION_$action*) ;; *) fail "the window manager does not offer $action: $actions" ;; esac
done
# Equal minimum and maximum sizes would cost maximise and full screen elsewhere.
normal=$(xprop -id "$id" WM_NORMAL_HINTS)
case "$normal" in *"minimum size"*) case "$normal" in *"maximum size"*) fail "fixed size hints: $normal" ;; esac ;; esac

# openbox gives new windows the focus once it has framed them, and a focus set before that is
# lost: keys are typed once openbox has made the window the active one.
active() { [ "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')" = "$(printf '0x%x' "$id")" ]; }
eventually active || fail "openbox did not make the window active: $(xprop -root _NET_ACTIVE_WINDOW)"

# The window manager places the window: its origin is read again each time.
tile_is() {
    local ox oy
    read -r ox oy < <(window_origin "$id")
    [ "$(screen_pixel $((630 + ox)) $((440 + oy)))" = "$1" ]
}
eventually tile_is "255 0 0" || fail "no tile"
keys_to "$id" Right
eventually tile_is "0 0 255" || fail "Right did not reach the window"

keys_to "$id" alt+Return
wait_size "$id" 1600 1200 "Alt+Enter under the window manager: not full screen"
keys_to "$id" alt+Return alt+Return alt+Return alt+Return
wait_size "$id" 1280 900 "the fifth Alt+Enter did not bring the window back"

xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
"$HELPERS/send_wm_delete" "$id"
wait_exit "$PID" || fail "still running after the close button"
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "keys_under_window_manager: ok"
