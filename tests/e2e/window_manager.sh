# The real binary under a real window manager (Debian's openbox, started inside this test's X
# server), as users meet it: the window gets the focus and the keys and lies on the screen;
# the error box sits above the window and takes the keys; the window asks for no sizing
# border and gets none, and keeps move, minimise, close and full screen; Alt+Enter fills the
# screen and the fifth brings the window back; maximising or resizing it through the manager
# leaves it at, or snaps it back to, 1280 x 900; the close button ends the tool with status 0.
# Under a manager that keeps the window at another size (a tiling one), the tool asks for its
# size a few times only, and again only when the manager changes the window.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session_lib.bash"

dir=$(make_tool_folder)
SHOT=$dir/shot.ppm
PID= WM_PID= SPY_PID= XEV_PID=
cleanup() {
    end_processes "$PID" "$SPY_PID" "$XEV_PID" "$WM_PID"
    rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/tiles"
printf 'A test set\r\nTILEDATA_START\r\n0,0,0,0\r\n1,1\r\nred\r\n' >"$dir/tiles/conf.txt"
make_picture "$dir/tiles/red.png" 16 16 "#FF0000"

start_openbox "$dir/openbox.log"

# The windows openbox manages, bottom to top.
stacking() {
    xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'
}
# A window id as xprop prints it.
hex() {
    printf '0x%x' "$1"
}
focused() {
    [ "$(xdotool getwindowfocus)" = "$1" ]
}

# --- Without writetile.png, start-up stops at line 109 with error 258 (then 110, then 510 in
# every pass). The box must come above the tool's window and take the keys that are typed
# without aiming them anywhere: "y" answers Yes, "n" answers No and ends the tool.
command xprop -root -spy _NET_CLIENT_LIST >"$dir/clients.log" 2>/dev/null &
SPY_PID=$!
"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel) || fail "no window"
box=$(wait_window 'Unhandled Error #258') || fail "no error box for the missing writetile.png"
# Once openbox manages both, the box keeps the focus and the top.
managed() { stacking | grep -q "$(hex "$1")"; }
box_ahead() { managed "$id" && focused "$box" && [ "$(stacking | awk '{print $NF}')" = "$(hex "$box")" ]; }
eventually box_ahead || fail "the error box does not have the focus and the top (focus on $(xdotool getwindowfocus), stacking $(stacking))"
# Each answer closes the box and the next statement's box appears: the client list changes
# twice per answer.
for answer in 1 2; do
    before=$(wc -l <"$dir/clients.log")
    xdotool key y
    clients_changed_twice() { [ "$(wc -l <"$dir/clients.log")" -ge $((before + 2)) ]; }
    eventually clients_changed_twice || fail "answer $answer: Yes did not close the box"
    box=$(wait_window 'Unhandled Error #258') || fail "answer $answer: no next error box"
    eventually focused "$box" || fail "answer $answer: the next box does not have the focus"
done
xdotool key n
wait_exit "$PID" || { PID=; fail "still running after No"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after No"
kill "$SPY_PID" 2>/dev/null
SPY_PID=

# --- A normal start: the window is focused, on the screen, and takes keys typed without
# aiming them (space: BOTTOM puts the tile on the baseline).
make_picture "$dir/writetile.png" 20 10 "#FF00FF"
"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel) || fail "no window"
wait_size "$id" 1280 900 "the window did not take the picture's size"
eventually focused "$id" || fail "the window does not have the focus"
read -r x y < <(window_origin "$id")
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + 1280)) -le 1600 ] && [ $((y + 900)) -le 1200 ] ||
    fail "the window lies off the screen at ($x, $y)"
expect_pixels "$id" "start" "624,435=FF0000" "655,466=FF0000" "623,440=000000" "10,840=FF00FF"
xdotool key space
expect_pixels "$id" "BOTTOM after space" "624,568=FF0000" "655,599=FF0000" "624,440=000000"
xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"

# --- No sizing border: the window asks (Motif hints) for every function and decoration but
# resizing: move, minimise, maximise and close stay.
hints=$(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ' ')
[ -n "$hints" ] || fail "the window sets no _MOTIF_WM_HINTS"
IFS=, read -r flags functions decorations _ <<<"$hints"
(( flags & 1 )) && (( flags & 2 )) || fail "_MOTIF_WM_HINTS $hints: functions and decorations not both given"
# With the "all" bit set, the bits listed are the ones taken away.
allowed() { # value bit
    if (( $1 & 1 )); then (( !($1 & $2) )); else (( $1 & $2 )); fi
}
allowed "$functions" 2 && fail "_MOTIF_WM_HINTS $hints: resizing allowed"
for bit in 4 8 16 32; do allowed "$functions" $bit || fail "_MOTIF_WM_HINTS $hints: function $bit missing"; done
allowed "$decorations" 4 && fail "_MOTIF_WM_HINTS $hints: sizing border asked for"
for bit in 2 8 16 32 64; do allowed "$decorations" $bit || fail "_MOTIF_WM_HINTS $hints: decoration $bit missing"; done
# openbox honours them: no resize handle under the window (the bottom of the frame is as thin
# as its sides) and no resizing offered.
read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
[ "$bottom" = "$left" ] || fail "the frame has a handle at the bottom: extents $left $right $top $bottom"
actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
grep -q _NET_WM_ACTION_RESIZE <<<"$actions" && fail "openbox offers resizing: $actions"
for action in MINIMIZE CLOSE MOVE FULLSCREEN; do
    grep -q "_NET_WM_ACTION_$action" <<<"$actions" || fail "openbox does not offer $action: $actions"
done
echo "window manager: $actions"
# Equal minimum and maximum sizes would cost maximise and full screen elsewhere.
normal=$(xprop -id "$id" WM_NORMAL_HINTS)
case "$normal" in *"minimum size"*) case "$normal" in *"maximum size"*) fail "fixed size hints: $normal" ;; esac ;; esac

# --- Alt+Enter fills the screen; the fifth brings the window back.
xdotool key alt+Return
wait_size "$id" 1600 1200 "Alt+Enter under the window manager: not full screen"
xdotool key alt+Return alt+Return alt+Return alt+Return
wait_size "$id" 1280 900 "the fifth Alt+Enter did not bring the window back"

# Every size the window takes, as openbox and the tool set it: xev logs each ConfigureNotify.
# A property set here shows once the log is in place.
stdbuf -oL xev -id "$id" -event structure -event property >"$dir/events.log" 2>/dev/null &
XEV_PID=$!
logging() {
    xprop -id "$id" -f _TAVRIKEL_PROBE 8s -set _TAVRIKEL_PROBE x
    grep -q _TAVRIKEL_PROBE "$dir/events.log"
}
eventually logging || fail "xev does not log the window's events"
# The sizes taken since line $1 of the log, "WxH", one per line.
sizes_since() {
    tail -n +"$(( $1 + 1 ))" "$dir/events.log" | sed -n 's/.* width \([0-9]*\), height \([0-9]*\),.*/\1x\2/p'
}
log_length() { wc -l <"$dir/events.log"; }
took_size() { sizes_since "$1" | grep -qx "$2"; }
took_other_size() { sizes_since "$1" | grep -qvx 1280x900; }
not_maximised() { ! xprop -id "$id" _NET_WM_STATE | grep -q MAXIMIZED; }

# --- Maximise and resize through the window manager. openbox does not maximise a window it
# may not resize; a pager's resize it carries out, and the window snaps back.
mark=$(log_length)
"$HELPERS/wm_request" maximise "$id"
"$HELPERS/wm_request" resize "$id" 900 700
eventually took_size "$mark" 900x700 || fail "openbox did not resize the window: sizes $(sizes_since "$mark" | tr '\n' ' ')"
wait_size "$id" 1280 900 "after maximising and resizing with the hints"
xprop -id "$id" _NET_WM_STATE | grep -q MAXIMIZED && fail "the window is marked maximised"
echo "window manager: sizes taken with the hints: $(sizes_since "$mark" | tr '\n' ' ')"

# A window manager that ignores the Motif hints (the property taken away here) maximises the
# window and resizes it: both snap back to 1280 x 900 at the next redisplay.
xprop -id "$id" -remove _MOTIF_WM_HINTS
offers_maximise() { xprop -id "$id" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE_VERT; }
eventually offers_maximise || fail "openbox does not offer maximise without the hints"
mark=$(log_length)
"$HELPERS/wm_request" maximise "$id"
eventually took_other_size "$mark" || fail "openbox never maximised the window"
wait_size "$id" 1280 900 "after maximising"
eventually not_maximised || fail "the window is still marked maximised"
echo "window manager: sizes taken after maximising: $(sizes_since "$mark" | tr '\n' ' ')"
mark=$(log_length)
"$HELPERS/wm_request" resize "$id" 900 700
eventually took_size "$mark" 900x700 || fail "openbox did not resize the window: sizes $(sizes_since "$mark" | tr '\n' ' ')"
wait_size "$id" 1280 900 "after a resize"
echo "window manager: sizes taken after resizing: $(sizes_since "$mark" | tr '\n' ' ')"
expect_pixels "$id" "after maximising and resizing" "624,568=FF0000" "655,599=FF0000"

# --- The close button, through the window manager.
"$HELPERS/wm_request" close "$id"
wait_exit "$PID" || { PID=; fail "still running after the close button"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the close button"
end_processes "$WM_PID"
WM_PID=

# --- A window manager that keeps the window at another size for good, as a tiling manager does
# (here the tests' own, which keeps every window at 1000 x 700 at the screen's corner and logs
# every request it is sent). The tool asks for 1280 x 900 a few times and then keeps the size it
# is given, showing the picture's top-left part; each change the manager makes to the window
# (its size, its state) brings a few requests more, never a stream. The requests of one series
# go out within about 3 s of the change; each is watched for 5 s.
"$HELPERS/refusing_wm" 1000 700 >"$dir/refusing.log" 2>&1 &
WM_PID=$!
within_patience grep -q '^ready' "$dir/refusing.log" || fail "refusing_wm did not start: $(cat "$dir/refusing.log")"
"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel) || fail "no window under refusing_wm"
wait_size "$id" 1000 700 "refusing_wm"
expect_pixels "$id" "the picture at 1000 x 700" "624,435=FF0000" "655,466=FF0000" "623,440=000000" "10,640=000000"
requests() { grep -c "^state $(hex "$id") 0\$" "$dir/refusing.log"; }
# The requests that follow the change made before count $1 was taken: some, and a few at most.
a_few_more() {
    local before=$1 what=$2 more
    more_than() { [ "$(requests)" -gt "$1" ]; }
    eventually more_than "$before" || fail "$what: the tool did not ask for its size again"
    sleep 5  # the length of the observation, not a wait for a result
    more=$(( $(requests) - before ))
    [ "$more" -le 6 ] || fail "$what: the tool asked to leave the maximised state $more times in 5 s"
    echo "window manager: $more requests after $what"
}
a_few_more 0 "the window was kept at 1000 x 700"
sizes_asked=$(grep -c "^configure $(hex "$id") 1280 900\$" "$dir/refusing.log")
[ "$sizes_asked" -le 6 ] || fail "the tool asked for 1280 x 900 $sizes_asked times"
before=$(requests)
kill -USR1 "$WM_PID"
wait_size "$id" 990 690 "refusing_wm's own change of size"
a_few_more "$before" "the manager's change of size"
before=$(requests)
kill -USR2 "$WM_PID"
a_few_more "$before" "the manager's change of state"
# Alt+Enter still steps through the full-screen modes. The manager keeps the window at 990 x 690,
# so the picture is stretched into it; four steps more bring it back unscaled, and the step after
# that acts too: a request for a size that the manager refused holds no step up for ever.
keys_to "$id" alt+Return
expect_pixels "$id" "Alt+Enter under refusing_wm" "486,338=FF0000" "624,440=000000"
xdotool key alt+Return alt+Return alt+Return alt+Return
expect_pixels "$id" "the fifth Alt+Enter under refusing_wm" "624,440=FF0000" "486,338=000000"
xdotool key alt+Return
expect_pixels "$id" "the sixth Alt+Enter under refusing_wm" "486,338=FF0000" "624,440=000000"
keys_to "$id" Escape
wait_exit "$PID" || { PID=; fail "still running after Esc under refusing_wm"; }
PID=
echo "window manager: ok"
