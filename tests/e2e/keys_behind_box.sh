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
#   keys_behind_box.sh BUILD [RUNS [count [MANAGER...]]]
# Each case runs RUNS times (default 1); with "count" it prints how the runs ended instead of
# failing at the first fault. The managers are "bare" (none) and openbox unless given.
source "$(dirname "$0")/lib.sh"

RUNS=${2:-1}
COUNT=${3:-}
WORK=$(mktemp -d /tmp/tavrikel-behind-XXXXXX)
dir=$(make_tool_folder)
PID= WM_PID= XEV_PID= RESTARTS=0
cleanup() {
    end_processes "$PID" "$XEV_PID" "$WM_PID"
    rm -rf "$WORK" "$dir"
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

# One run of key $2 (xdotool's name; its keysym as xev names it is $3) under case $1. Sets OUTCOME.
run_once() {
    local case=$1 key=$2 keysym=$3 before tries
    [ "$case" = bare ] || start_window_manager "$case" "$WORK"
    (cd "$dir" && exec ./tavrikel) &
    PID=$!
    id=$(wait_window Tavrikel) || fail "$case: no window"
    wait_size "$id" 1280 900 "$case: the window did not take the picture's size"
    stdbuf -oL xev -id "$id" -event keyboard >"$WORK/xev.log" 2>/dev/null &
    XEV_PID=$!
    # xev watches the window once it has logged a key typed into it ("x" means nothing to the
    # tool).
    watching() { keys_to "$id" x && PATIENCE=2 eventually test "$(presses x)" -gt 0; }
    eventually watching || fail "$case: xev does not log the window's keys"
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
done
echo "keys behind a box: ok"
