# Keys typed into the tool's window while an error box waits are dropped, whatever they are: not
# only the keys the editor takes, but also those handled beneath it. While the box for "l"
# without an offsets file (error 53) waits, the window is given the keys (four clicks on it under
# a window manager, four focus changes without one: the box then leaves it the keys for a
# moment) and a key is typed into it:
#   Pause       after Yes the tool must not be paused: the next "l" shows the box again;
#   alt+Return  the window must stay at 1280 x 900, not fill the screen over the box;
#   ctrl+Pause  (Ctrl+Break) still ends the tool, with status 0, box or no box.
# A watch on the window's key events (xev) shows that the key did reach the window; when it went
# to the box instead, the key is typed again once the window has the keys again.
#
# A key held down while the box is answered: with auto-repeat on (as on a desktop), "6" is held
# in the box, a click on Yes answers it, and "6" repeats on into the window once the box has
# gone. Those repeats belong to a key pressed in the box: the red tile of a 2 x 1 set must not
# move. A key held in the window is the window's, though: "6" held there moves the tile by every
# press the window was sent, also when the pointer leaves the window and comes back meanwhile.
#
#   keys_behind_box.sh BUILD [RUNS [count [MANAGER...]]]
# Each case runs RUNS times (default 1); with "count" it prints how the runs ended instead of
# failing at the first fault. The managers are "bare" (none) and openbox unless given.
source "$(dirname "$0")/lib.sh"

RUNS=${2:-1}
COUNT=${3:-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrikel-behind-XXXXXX")
dir=$(make_tool_folder)
PID= WM_PID= XEV_PID= RESTARTS=0 red_blue=
cleanup() {
    end_processes "$PID" "$XEV_PID" "$WM_PID"
    rm -rf "$WORK" "$dir" "$red_blue"
}
trap cleanup EXIT
cp -r "$BUILD/demo/tiles" "$BUILD/demo/writetile.png" "$dir/"

focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
box_53() { window_named "Unhandled Error #53"; }
# The box has the keys (and, under a manager, the top of its stacking).
box_ahead() {
    focused "$box" || return 1
    [ -z "$WM_PID" ] && return 0
    [ "$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g' | awk '{print $NF}')" = "$(printf '0x%x' "$box")" ]
}
wait_box() {
    box=$(eventually box_53) || fail "$1: no error box for l"
    eventually box_ahead || fail "$1: the box does not have the keys (focus on $(xdotool getwindowfocus))"
}

# How many presses of key $1 (an xev keysym name) the window has been sent so far; whether
# there are more than $2.
presses() { grep -A2 '^KeyPress' "$WORK/xev.log" | grep -c "keysym 0x[0-9a-f]*, $1)"; }
reached() { [ "$(presses "$1")" -gt "$2" ]; }

# Starts xev on the window's key events; it watches once it has logged a key typed into the
# window ("x" means nothing to the tool).
start_key_watch() {
    stdbuf -oL xev -id "$id" -event keyboard >"$WORK/xev.log" 2>/dev/null &
    XEV_PID=$!
    watching() { keys_to "$id" x && PATIENCE=2 eventually test "$(presses x)" -gt 0; }
    eventually watching || fail "$1: xev does not log the window's keys"
}

# One run of key $2 (xdotool's name; its keysym as xev names it is $3) under case $1. Sets OUTCOME.
run_once() {
    local case=$1 key=$2 keysym=$3 before tries
    [ "$case" = bare ] || start_window_manager "$case" "$WORK"
    (cd "$dir" && exec ./tavrikel) &
    PID=$!
    id=$(wait_window Tavrikel) || fail "$case: no window"
    wait_size "$id" 1280 900 "$case: the window did not take the picture's size"
    start_key_watch "$case"
    keys_to "$id" l
    wait_box "$case"
    before=$(presses "$keysym")
    for tries in $(seq 21); do
        [ "$tries" -le 20 ] || fail "$case: $key never reached the window"
        bring_forward_four_times "$id" windowfocus
        # Typed only while the window has the keys; whether it got them, xev tells.
        if focused "$id" && xdotool key "$key" && PATIENCE=5 eventually reached "$keysym" "$before"; then
            break
        fi
        # It went to the box: Alt+Enter answered it, and the run starts again.
        if ! box_53 >/dev/null; then
            RESTARTS=$((RESTARTS + 1))
            [ "$RESTARTS" -le 10 ] || fail "$case: $key went to the box time after time"
            end_processes "$PID" "$XEV_PID" "$WM_PID"
            PID= XEV_PID= WM_PID=
            run_once "$@"
            return
        fi
        eventually box_ahead || fail "$case: the box does not take the keys back"
    done
    # Answered Yes: "y" goes whenever the box has the keys, until the box has gone.
    answered() {
        box_53 >/dev/null || return 0
        box_ahead && xdotool key y
        return 1
    }
    if ! PATIENCE=10 eventually box_ahead; then
        OUTCOME="the box lost the keys or the top for good (window $(window_size "$id"))"
    elif ! eventually answered; then
        fail "$case: y did not answer the box"
    elif [ "$key" = ctrl+Pause ]; then
        # As the close button: the end comes once the box is answered.
        if wait_exit "$PID"; then OUTCOME="ended with status $EXIT_STATUS"; else OUTCOME="still running"; fi
        PID=
    else
        OUTCOME="dropped"
        [ "$(window_size "$id")" = "1280 900" ] || OUTCOME="acted: the window is $(window_size "$id")"
        # "l" again must show the box again: a pause would swallow it.
        keys_to "$id" l
        if PATIENCE=10 eventually box_53 >/dev/null; then
            wait_box "$case, l again"
            xdotool key n
            wait_exit "$PID" || fail "$case: No did not end the tool"
            PID=
        else
            OUTCOME="acted: l after the answer showed no box$(paused && echo ", the tool is paused")"
        fi
    fi
    end_processes "$PID" "$XEV_PID" "$WM_PID"
    PID= XEV_PID= WM_PID=
    [ -n "$COUNT" ] && return 0
    case $key in
    ctrl+Pause) [ "$OUTCOME" = "ended with status 0" ] || fail "$case, Ctrl+Break behind the box: $OUTCOME" ;;
    *) [ "$OUTCOME" = dropped ] || fail "$case, $key behind the box: $OUTCOME" ;;
    esac
}

# One run of case $1 with "6" held through the answer. Sets OUTCOME.
held_through_answer_once() {
    local case=$1 before bw bh bx by
    [ "$case" = bare ] || start_window_manager "$case" "$WORK"
    (cd "$red_blue" && exec ./tavrikel) &
    PID=$!
    id=$(wait_window Tavrikel) || fail "$case: no window"
    wait_size "$id" 1280 900 "$case: the window did not take the picture's size"
    read -r ox oy < <(window_origin "$id")
    expect_tile FF0000 624 655 "$case: the first tile"
    start_key_watch "$case"
    keys_to "$id" l
    wait_box "$case"
    # The focused Yes button: where the box draws its accent colour.
    capture_window "$box" "$WORK/box.png"
    read -r bw bh bx by < <(convert "$WORK/box.png" -fill black +opaque '#0078D7' -trim -format '%w %h %X %Y' info: | tr -d +)
    [ -n "$by" ] || fail "$case: no focused button in the box"
    "$HELPERS/auto_repeat" 300 30 || fail "cannot turn auto-repeat on"
    before=$(presses 6)
    xdotool keydown 6
    # A key pressed later would repeat instead; a click leaves the 6 repeating. Without a
    # manager, the keys go back to the window under the pointer once the box has gone.
    xdotool mousemove --window "$box" $((bx + bw / 2)) $((by + bh / 2)) click 1
    # Held until the window has been sent a few of its repeats.
    more_presses() { [ "$(presses 6)" -ge $((before + 3)) ]; }
    eventually more_presses || { xdotool keyup 6; fail "$case: the held 6 did not repeat into the window"; }
    xdotool keyup 6
    "$HELPERS/auto_repeat" off
    box_53 >/dev/null && fail "$case: the click did not answer the box"
    # Every key before Right has been taken once the blue tile shows.
    keys_to "$id" Right
    expect_tile 0000FF 624 655 "$case: Right after the answer"
    keys_to "$id" Left
    if PATIENCE=10 eventually tile_covers FF0000 624 655 440; then
        OUTCOME=dropped
    else
        OUTCOME="acted: the red tile covers columns '$(tile_columns FF0000 440)'"
    fi
    # A key held in the window is the window's: every one of its repeats acts, also after the
    # pointer left the window and came back (the server tells which keys are down then too).
    # Its right edge is measured: the guide line down the picture's middle (column 640) tints
    # the columns of the tile's left edge when it comes there.
    local start
    read -r _ start < <(tile_columns FF0000 440)
    "$HELPERS/auto_repeat" 300 30 || fail "cannot turn auto-repeat on"
    xdotool mousemove $((ox + 40)) $((oy + 40))
    before=$(presses 6)
    xdotool keydown 6
    eventually more_presses || { xdotool keyup 6; fail "$case: 6 held in the window did not repeat"; }
    xdotool mousemove $((ox + 1290)) $((oy + 450)) mousemove $((ox + 40)) $((oy + 40))
    before=$((before + 3))
    eventually more_presses || { xdotool keyup 6; fail "$case: 6 held in the window stopped repeating"; }
    xdotool keyup 6
    "$HELPERS/auto_repeat" off
    # The watch has logged every repeat once it has logged a key typed after them.
    local xs
    xs=$(presses x)
    xdotool key x
    eventually reached x "$xs" || fail "$case: xev did not log the x"
    local sent=$(( $(presses 6) - before + 3 ))
    keys_to "$id" Right
    expect_tile 0000FF 624 655 "$case: Right after 6 held in the window"
    keys_to "$id" Left
    right_edge_at() { [ "$(tile_columns FF0000 440 | cut -d' ' -f2)" = "$1" ]; }
    PATIENCE=10 eventually right_edge_at $((start + 2 * sent)) ||
        fail "$case: 6 held in the window was sent $sent times, the tile covers columns '$(tile_columns FF0000 440)'"
    end_processes "$PID" "$XEV_PID" "$WM_PID"
    PID= XEV_PID= WM_PID=
    [ -n "$COUNT" ] || [ "$OUTCOME" = dropped ] || fail "$case, 6 held through the answer: $OUTCOME"
}

red_blue=$(make_tool_folder)
red_blue_tile_set "$red_blue"
CASES=(bare openbox)
[ $# -gt 3 ] && CASES=("${@:4}")
for case in "${CASES[@]}"; do
    for key in "Pause Pause" "alt+Return Return" "ctrl+Pause Break"; do
        : >"$WORK/outcomes"
        for run in $(seq "$RUNS"); do
            run_once "$case" $key
            echo "$OUTCOME" >>"$WORK/outcomes"
        done
        [ -n "$COUNT" ] && printf '%-8s %-11s %s\n' "$case" "${key%% *}" \
            "$(sort "$WORK/outcomes" | uniq -c | sed 's/^ *//' | paste -sd ';' | sed 's/;/; /g')"
    done
    : >"$WORK/outcomes"
    for run in $(seq "$RUNS"); do
        held_through_answer_once "$case"
        echo "$OUTCOME" >>"$WORK/outcomes"
    done
    [ -n "$COUNT" ] && printf '%-8s %-11s %s\n' "$case" "6 held" \
        "$(sort "$WORK/outcomes" | uniq -c | sed 's/^ *//' | paste -sd ';' | sed 's/;/; /g')"
done
echo "keys behind a box: ok"
