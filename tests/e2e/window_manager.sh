# The real binary under a real window manager (Debian's openbox, started inside this test's X
# server), as users meet it: the window gets the focus and the keys and lies on the screen;
# the error box sits above the window and takes the keys; the window asks for no sizing
# border and gets none; maximising or resizing it through the manager leaves it at, or snaps it
# back to, 1280 x 900; the close button ends the tool with status 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session_lib.bash"

dir=$(make_tool_folder)
SHOT=$dir/shot.png
PID= WM_PID= SPY_PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null
    [ -n "$SPY_PID" ] && kill "$SPY_PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/tiles"
printf 'A test set\r\nTILEDATA_START\r\n0,0,0,0\r\n1,1\r\nred\r\n' >"$dir/tiles/conf.txt"
make_picture "$dir/tiles/red.png" 16 16 "#FF0000"

openbox --sm-disable >"$dir/openbox.log" 2>&1 &
WM_PID=$!
for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    [ "$i" = 100 ] && fail "openbox did not start: $(cat "$dir/openbox.log")"
    sleep 0.05
done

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
xprop -root -spy _NET_CLIENT_LIST >"$dir/clients.log" 2>/dev/null &
SPY_PID=$!
"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel 10) || fail "no window"
box=$(wait_window 'Unhandled Error #258' 10) || fail "no error box for the missing writetile.png"
sleep 0.5
for i in $(seq 40); do focused "$box" && break; sleep 0.05; done
focused "$box" || fail "the error box does not have the focus (window $(xdotool getwindowfocus) has)"
[ "$(stacking | awk '{print $NF}')" = "$(hex "$box")" ] || fail "the error box is not on top: $(stacking)"
# Each answer closes the box and the next statement's box appears: the client list changes
# twice per answer.
for answer in 1 2; do
    before=$(wc -l <"$dir/clients.log")
    xdotool key y
    for i in $(seq 100); do
        [ "$(wc -l <"$dir/clients.log")" -ge $((before + 2)) ] && break
        [ "$i" = 100 ] && fail "answer $answer: Yes did not close the box"
        sleep 0.05
    done
    box=$(wait_window 'Unhandled Error #258' 5) || fail "answer $answer: no next error box"
    for i in $(seq 40); do focused "$box" && break; sleep 0.05; done
    focused "$box" || fail "answer $answer: the next box does not have the focus"
done
xdotool key n
wait_exit "$PID" 5 || { PID=; fail "still running after No"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after No"
kill "$SPY_PID" 2>/dev/null
SPY_PID=

# --- A normal start: the window is focused, on the screen, and takes keys typed without
# aiming them (space: BOTTOM puts the tile on the baseline).
make_picture "$dir/writetile.png" 20 10 "#FF00FF"
"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel 10) || fail "no window"
wait_size "$id" 1280 900 5 "the window did not take the picture's size"
for i in $(seq 40); do focused "$id" && break; sleep 0.05; done
focused "$id" || fail "the window does not have the focus"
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
for bit in 8 16 32 64; do allowed "$decorations" $bit || fail "_MOTIF_WM_HINTS $hints: decoration $bit missing"; done
# openbox honours them: no resize handle under the window (the bottom of the frame is as thin
# as its sides) and no resizing offered.
read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
[ "$bottom" = "$left" ] || fail "the frame has a handle at the bottom: extents $left $right $top $bottom"
actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
grep -q _NET_WM_ACTION_RESIZE <<<"$actions" && fail "openbox offers resizing: $actions"
for action in MINIMIZE CLOSE MOVE; do
    grep -q "_NET_WM_ACTION_$action" <<<"$actions" || fail "openbox does not offer $action: $actions"
done
echo "window manager: $actions"

# Samples the window's size for $1 seconds; SIZES holds every size seen.
watch_size() {
    local end=$(( $(date +%s%N) / 1000000 + $1 * 1000 ))
    SIZES=""
    while [ $(( $(date +%s%N) / 1000000 )) -lt "$end" ]; do
        SIZES+="$(window_size "$id" | tr ' ' x) "
        sleep 0.01
    done
}

# --- Maximise and resize through the window manager. openbox does not maximise a window it
# may not resize; a pager's resize it carries out, and the window snaps back.
"$HELPERS/wm_request" maximise "$id"
"$HELPERS/wm_request" resize "$id" 900 700
watch_size 1
wait_size "$id" 1280 900 5 "after maximising and resizing with the hints"
xprop -id "$id" _NET_WM_STATE | grep -q MAXIMIZED && fail "the window is marked maximised"
echo "window manager: sizes seen with the hints: $(tr ' ' '\n' <<<"$SIZES" | uniq | tr '\n' ' ')"

# A window manager that ignores the Motif hints (the property taken away here) maximises the
# window and resizes it: both snap back to 1280 x 900 at the next redisplay.
xprop -id "$id" -remove _MOTIF_WM_HINTS
for i in $(seq 40); do
    xprop -id "$id" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE_VERT && break
    [ "$i" = 40 ] && fail "openbox does not offer maximise without the hints"
    sleep 0.05
done
xprop -id "$id" -spy _NET_WM_STATE >"$dir/state.log" 2>/dev/null &
SPY_PID=$!
for i in $(seq 100); do [ -s "$dir/state.log" ] && break; sleep 0.05; done
# The window leaves the maximised state again at its next redisplay, so on a busy machine the
# state's spy may read the property only after that: a size other than the picture's, seen
# meanwhile, shows the maximise as well. The request is sent again when neither was seen.
maximise_seen() {
    grep -q _NET_WM_STATE_MAXIMIZED_VERT "$dir/state.log" ||
        tr ' ' '\n' <<<"$SIZES" | grep -E '^[0-9]+x[0-9]+$' | grep -qv '^1280x900$'
}
for attempt in 1 2 3; do
    "$HELPERS/wm_request" maximise "$id"
    watch_size 1
    maximise_seen && break
    [ "$attempt" = 3 ] && fail "openbox never maximised the window"
done
kill "$SPY_PID" 2>/dev/null
SPY_PID=
wait_size "$id" 1280 900 5 "after maximising"
xprop -id "$id" _NET_WM_STATE | grep -q MAXIMIZED && fail "the window is still marked maximised"
echo "window manager: sizes seen after maximising: $(tr ' ' '\n' <<<"$SIZES" | uniq | tr '\n' ' ')"
"$HELPERS/wm_request" resize "$id" 900 700
watch_size 1
wait_size "$id" 1280 900 5 "after a resize"
echo "window manager: sizes seen after resizing: $(tr ' ' '\n' <<<"$SIZES" | uniq | tr '\n' ' ')"
expect_pixels "$id" "after maximising and resizing" "624,568=FF0000" "655,599=FF0000"

# --- The close button, through the window manager.
"$HELPERS/wm_request" close "$id"
wait_exit "$PID" 5 || { PID=; fail "still running after the close button"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the close button"
echo "window manager: ok"
