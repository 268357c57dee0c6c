# The error box against the tool's own window, against another box, against another client and
# under window managers.
#
# The box keeps the keyboard and the top against the tool's own window. While the box for
# "l" without an offsets file (error 53) waits, the window is brought forward four times 120 ms
# apart: without a window manager by raising it, under openbox by clicking it (openbox then
# gives it the focus). Esc typed right after them goes to whichever window has the keys. Within
# a moment the box must be above the window with the keyboard; "y" then answers it, and the
# Esc must not act afterwards (a second "l" shows the box again instead of the tool ending).
#
# Two boxes at once: while box 53 of one tool waits, a second tool (a folder without tiles/)
# shows box 76, or the tests' own box program shows a box. The box with the keyboard must be the
# one on top, and the two must settle: watched for 8 s (more than twice the longest pause of a
# box that gave in to a contest), the root's children are not reconfigured once (a restack is
# one ConfigureNotify). "n" then answers the second box, and box 53 takes the keys and the top.
#
# A box that another client destroys (xdotool windowclose), at start (box 76) or while the tool
# runs (box 53), ends the tool with status 1 and one line that says so.
#
# The box's whole title shows under icewm, whose title bars hold the most buttons: the title bars
# of boxes 76 and 53, of the same width, differ (a title cut short shows the same "Unhandled
# Erro..." in both).
#
#   box_and_managers.sh BUILD [RUNS [count [MANAGER...]]]
# Each case runs RUNS times (default 1); with "count" it prints how the runs ended instead of
# failing at the first fault, the box being given 10 s to come back. The cases are "bare" (no
# window manager) and openbox, or the managers given (bare, openbox, or the command of another
# EWMH window manager, such as fluxbox, icewm, jwm or metacity). The title is checked only when
# not counting.
source "$(dirname "$0")/lib.sh"

RUNS=${2:-1}
COUNT=${3:-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrikel-focus-XXXXXX")
dir=$(make_tool_folder)
PID= WM_PID= SECOND_PID= XEV_PID= second_dir=
cleanup() {
    end_processes "$PID" "$SECOND_PID" "$XEV_PID" "$WM_PID"
    rm -rf "$WORK" "$dir" "$second_dir"
}
trap cleanup EXIT
cp -r "$BUILD/demo/tiles" "$BUILD/demo/writetile.png" "$dir/"

hex() { printf '0x%x' "$1"; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# Whether window $1 lies above window $2: in the manager's stacking of the windows it manages
# (bottom to top), or without a manager among the root's children (top first).
above() {
    if [ -n "$WM_PID" ]; then
        xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g' | tr ' ' '\n' |
            grep -xE "$(hex "$1")|$(hex "$2")" | tail -n 1 | grep -qx "$(hex "$1")"
    else
        xwininfo -root -children | grep -oE "^ +($(hex "$1")|$(hex "$2")) " | head -n 1 | grep -q "$(hex "$1")"
    fi
}
box_ahead() { focused "$box" && above "$box" "$id"; }
box_53() { window_named "Unhandled Error #53"; }
# The box for "l", once it is shown and has the keys and the top.
wait_box() {
    box=$(eventually box_53) || fail "$1: no error box for l"
    eventually box_ahead || fail "$1: the box does not have the focus and the top (focus on $(xdotool getwindowfocus))"
}

# Starts the tool in $dir and types "l": sets PID, its window's id and the box once that has
# the keys and the top.
start_with_box_53() {
    (cd "$dir" && exec ./tavrikel) &
    PID=$!
    id=$(wait_window Tavrikel) || fail "$1: no window"
    wait_size "$id" 1280 900 "$1: the window did not take the picture's size"
    keys_to "$id" l
    wait_box "$1"
}

# One run of case $1 (bare, or a window manager). Sets OUTCOME.
run_once() {
    local case=$1 bound=$PATIENCE
    [ -n "$COUNT" ] && bound=10
    [ "$case" = bare ] || start_window_manager "$case" "$WORK"
    start_with_box_53 "$case"
    # Clicked at a point of the window that the box does not cover.
    bring_forward_four_times "$id" windowraise
    xdotool key Escape
    if PATIENCE=$bound eventually box_ahead; then
        # The contest may not be over yet when the box is first seen ahead: "y" goes again
        # whenever the box is seen ahead, until it has answered it.
        answered() {
            box_53 >/dev/null || return 0
            box_ahead && xdotool key y
            return 1
        }
        eventually answered || fail "$case: y did not answer the box"
        # "l" again must show the box again, the Esc having been dropped.
        if kill -0 "$PID" 2>/dev/null && keys_to "$id" l 2>/dev/null && wait_for_box_or_end; then
            OUTCOME="box ahead within a moment, no key acted later"
            wait_box "$case, l again"
            xdotool key n
        else
            OUTCOME="box ahead within a moment, but Esc acted after the answer"
        fi
    else
        OUTCOME="box$(focused "$box" || echo " without the keyboard")$(above "$box" "$id" || echo " under the window") for $bound s"
    fi
    end_processes "$PID" "$WM_PID"
    PID= WM_PID=
    [ -n "$COUNT" ] || [ "$OUTCOME" = "box ahead within a moment, no key acted later" ] || fail "$case: $OUTCOME"
}
# True once the box for "l" shows; false as soon as the tool has ended.
wait_for_box_or_end() {
    local deadline=$((SECONDS + PATIENCE))
    while [ "$SECONDS" -lt "$deadline" ]; do
        box_53 >/dev/null && return 0
        kill -0 "$PID" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# The box of window $1, $2 or $3 that has the keyboard, and whether it lies above the other two.
keys_on_top() {
    local holder other
    holder=$(xdotool getwindowfocus 2>/dev/null)
    [ "$holder" = "$1" ] || [ "$holder" = "$2" ] || return 1
    for other in "$@"; do
        [ "$other" = "$holder" ] || above "$holder" "$other" || return 1
    done
}
# How many ConfigureNotify events of the root's children xev has logged.
restacks() { grep -c '^ConfigureNotify' "$WORK/root.log"; }

# One run of case $1 with box 53 of the tool and a second box shown by $2: "tool" (box 76 of a
# second tool) or "show_box". Sets OUTCOME.
two_boxes_once() {
    local case=$1 second=$2 box2 before
    [ "$case" = bare ] || start_window_manager "$case" "$WORK"
    stdbuf -oL xev -root -event substructure >"$WORK/root.log" 2>/dev/null &
    XEV_PID=$!
    start_with_box_53 "$case"
    if [ "$second" = tool ]; then
        second_dir=$(make_tool_folder)
        (cd "$second_dir" && exec ./tavrikel) &
    else
        "$HELPERS/show_box" "Unhandled Error #76" $'Line: 7 (in main module)\nPath not found\nContinue?' yes_no \
            >"$WORK/second.answer" 2>/dev/null &
    fi
    SECOND_PID=$!
    box2=$(wait_window "Unhandled Error #76") || fail "$case: no second box"
    # xev has logged the second box's arrival, so it watches. The boxes may trade places a few
    # times while the second one comes up (each sees the other before it knows who has the keys);
    # once the box with the keys has been on top for a quiet second, nothing may move for the
    # length of the observation.
    local on_top=yes restacked bound=$PATIENCE
    [ -n "$COUNT" ] && bound=20
    quiet_on_top() {
        local before
        before=$(restacks)
        keys_on_top "$box" "$box2" "$id" || return 1
        sleep 1  # the quiet second, not a wait for a result
        [ "$(restacks)" = "$before" ] && keys_on_top "$box" "$box2" "$id"
    }
    PATIENCE=$bound eventually quiet_on_top || on_top=
    before=$(restacks)
    sleep 8  # the length of the observation, not a wait for a result
    restacked=$(( $(restacks) - before ))
    keys_on_top "$box" "$box2" "$id" || on_top=
    if [ "$restacked" = 0 ] && [ -n "$on_top" ]; then
        OUTCOME="settled"
    else
        OUTCOME="$restacked restacks in 8 s$([ -n "$on_top" ] || echo ", the box with the keys not on top")"
        if [ -z "$COUNT" ]; then
            grep -A1 '^ConfigureNotify' "$WORK/root.log" | tail -n $((restacked * 3)) >&2
            echo "box 53 $(hex "$box"), the second $(hex "$box2"), the window $(hex "$id")" >&2
        fi
    fi
    # "n" to the second box whenever it has the keys, until it has gone; then box 53 comes back.
    said_no() {
        ended "$SECOND_PID" && return 0
        focused "$box2" && xdotool key n
        return 1
    }
    if [ "$OUTCOME" = settled ]; then
        eventually said_no || fail "$case, $second: No did not end the second box"
        wait_exit "$SECOND_PID" || fail "$case, $second: the second box did not end"
        SECOND_PID=
        eventually box_ahead || fail "$case, $second: box 53 did not take the keys and the top back"
        xdotool key n
        wait_exit "$PID" || fail "$case, $second: No did not end the tool"
        PID=
    fi
    end_processes "$PID" "$SECOND_PID" "$XEV_PID" "$WM_PID"
    PID= SECOND_PID= XEV_PID= WM_PID=
    rm -rf "$second_dir"
    second_dir=
    [ -n "$COUNT" ] || [ "$OUTCOME" = settled ] || fail "$case, two boxes ($second): $OUTCOME"
}

# One run of case $1: box $2 (76 at start in a folder without tiles/, or 53 for "l" while the
# tool runs) destroyed by another client. Sets OUTCOME.
box_destroyed_once() {
    local case=$1 number=$2 folder=$dir status
    [ "$case" = bare ] || start_window_manager "$case" "$WORK"
    [ "$number" = 76 ] && folder=$(make_tool_folder)
    (cd "$folder" && exec ./tavrikel 2>"$WORK/err") &
    PID=$!
    if [ "$number" = 53 ]; then
        id=$(wait_window Tavrikel) || fail "$case: no window"
        wait_size "$id" 1280 900 "$case: the window did not take the picture's size"
        keys_to "$id" l
    fi
    box=$(wait_window "Unhandled Error #$number") || fail "$case: no box $number"
    xdotool windowclose "$box" || fail "$case: xdotool windowclose failed"
    if wait_exit "$PID"; then
        status=$EXIT_STATUS
        OUTCOME="status $status, $(wc -l <"$WORK/err") line(s): $(head -n 1 "$WORK/err" | sed 's/0x[0-9a-f]*/0x.../')"
    else
        OUTCOME="never ended"
    fi
    PID=
    end_processes "$WM_PID"
    WM_PID=
    [ "$number" = 76 ] && rm -rf "$folder"
    local told="status 1, 1 line(s): X window 0x... of the tool's message box \"Unhandled Error #$number\" was destroyed by another client"
    [ -n "$COUNT" ] || [ "$OUTCOME" = "$told" ] || fail "$case, box $number destroyed: $OUTCOME"
}

# Runs "$@" RUNS times; when counting, prints how the runs ended under the name $1.
runs_of() {
    local name=$1 run
    shift
    : >"$WORK/outcomes"
    for run in $(seq "$RUNS"); do
        "$@"
        echo "$OUTCOME" >>"$WORK/outcomes"
    done
    [ -n "$COUNT" ] && printf '%-22s %s\n' "$name" "$(sort "$WORK/outcomes" | uniq -c | sed 's/^ *//' | paste -sd ';' | sed 's/;/; /g')"
    return 0
}

CASES=(bare openbox)
[ $# -gt 3 ] && CASES=("${@:4}")
for case in "${CASES[@]}"; do
    runs_of "$case" run_once "$case"
    runs_of "$case two tools" two_boxes_once "$case" tool
    runs_of "$case tool and show_box" two_boxes_once "$case" show_box
    runs_of "$case box 76 destroyed" box_destroyed_once "$case" 76
    runs_of "$case box 53 destroyed" box_destroyed_once "$case" 53
done
[ -n "$COUNT" ] && exit 0

# The title bar of the tool's first box, started in folder $1, saved as picture $2, once it is
# drawn and stays the same; the box is then answered No. Sets BOX_SIZE.
title_bar() {
    local picture=$2 number=$3 left right top bottom x y w h
    (cd "$1" && exec ./tavrikel) &
    PID=$!
    box=$(wait_window "Unhandled Error #$number") || fail "no box $number"
    eventually focused "$box" || fail "box $number does not have the focus"
    framed() { xprop -id "$box" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
    eventually framed || fail "icewm did not frame box $number"
    read -r left right top bottom < <(xprop -id "$box" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    read -r x y < <(window_origin "$box")
    read -r w h < <(window_size "$box")
    BOX_SIZE="$w $h"
    shot() { screen_shot "$((x - left))" "$((y - top))" "$((w + left + right))" "$top" 2>/dev/null | convert ppm:- "$1" 2>/dev/null; }
    settled() { shot "$WORK/first.png" && shot "$picture" && same_picture "$WORK/first.png" "$picture"; }
    eventually settled || fail "the title bar of box $number does not settle"
    # icewm may still give the tool's window the focus for a moment, whose keys are dropped
    # while the box waits: "n" goes whenever the box has the keys, until the tool has ended.
    said_no() {
        ended "$PID" && return 0
        focused "$box" && xdotool key n
        return 1
    }
    eventually said_no || fail "box $number: No did not end the tool (focus on $(xdotool getwindowfocus 2>&1), the box $box)"
    wait_exit "$PID" || fail "box $number: the tool did not end"
    PID=
}
start_window_manager icewm "$WORK"
no_tiles=$(make_tool_folder)
no_description=$(make_tool_folder)
mkdir "$no_description/tiles"
title_bar "$no_tiles" "$WORK/title76.png" 76
size76=$BOX_SIZE
title_bar "$no_description" "$WORK/title53.png" 53
rm -rf "$no_tiles" "$no_description"
[ "$size76" = "$BOX_SIZE" ] || fail "boxes 76 and 53 differ in size: $size76, $BOX_SIZE"
same_picture "$WORK/title76.png" "$WORK/title53.png" && fail "icewm cuts the box's title short"
echo "box and window managers: ok"
