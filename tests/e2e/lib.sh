# Shared helpers of the end-to-end tests. Each test script gets the build folder as $1 and runs
# inside its own Xvfb (scripts/with-xvfb), so tests may run side by side:
#   scripts/with-xvfb bash tests/e2e/window.sh build
# A test waits for what it must see (a pixel, a file, a window, a process state), never for a
# while: on a busy machine the tool may take seconds where it usually takes milliseconds. Every
# wait gives up only after PATIENCE seconds, a limit that only a fault reaches.
set -u
BUILD=${1:?build folder}
HELPERS=$BUILD/tests
PATIENCE=60

fail() {
    echo "FAIL: $*" >&2
    tool_gone && how_the_tool_ended >&2
    exit 1
}

# The tool is the process PID, as every test names it. Once it has ended without the test
# asking (a crash, an X error), what a test waits for from it will never come: the waits below
# give up at once instead of waiting out their patience, and fail says how the tool ended. A
# test that ends the tool on purpose waits for that with wait_exit, which marks it.
TOOL_ENDING_SEEN=""
tool_gone() {
    [ -n "${PID:-}" ] && [ "$PID" != "$TOOL_ENDING_SEEN" ] && ! kill -0 "$PID" 2>/dev/null
}
# "FAIL: the tool ended by itself ...": its exit status or the signal that ended it, then the
# last lines of its error output when the test keeps that in the file TOOL_ERR (otherwise it
# went to the test's own output, above). Only the shell that started the tool learns its status.
how_the_tool_ended() {
    local status="" signal
    if [ "$BASHPID" = "$$" ]; then
        wait "$PID" 2>/dev/null
        status=$?
    fi
    echo -n "FAIL: the tool ended by itself"
    if [ -z "$status" ] || [ "$status" = 127 ]; then
        echo -n " (its status is not known here)"
    elif [ "$status" -gt 128 ] && signal=$(kill -l "$((status - 128))" 2>/dev/null); then
        echo -n ", killed by SIG$signal (status $status)"
    else
        echo -n " with status $status"
    fi
    if [ -s "${TOOL_ERR:-}" ]; then
        echo "; the last lines of its error output:"
        tail -n 5 "$TOOL_ERR" | sed 's/^/    /'
    else
        echo
    fi
}

# No call of an X client may hold a test for ever: one whose window has gone, or that waits for
# something that never comes (xdotool's --sync forms), is ended after X_CALL_PATIENCE seconds
# and fails like any other failed call. These functions stand in for the commands of the same
# name in every test; a watch meant to run until it is ended calls the command itself
# (command xprop -spy ...).
X_CALL_PATIENCE=30
xdotool() { timeout --foreground -k 5 "$X_CALL_PATIENCE" xdotool "$@"; }
xprop() { timeout --foreground -k 5 "$X_CALL_PATIENCE" xprop "$@"; }
xwininfo() { timeout --foreground -k 5 "$X_CALL_PATIENCE" xwininfo "$@"; }

# The screen as a binary PPM on stdout, read without a grab: all of it, the rectangle X Y W H
# (on the screen), or "-window ID", the part of a window that lies on the screen (nothing, and
# false, when the window is gone or not viewable).
screen_shot() {
    timeout --foreground -k 5 "$X_CALL_PATIENCE" "$HELPERS/screen_shot" "$@"
}
# ImageMagick's import grabs the server for every capture and, given a window that has gone,
# waits for a click with the server still grabbed, which stalls every client of the display:
# the tests read the screen through screen_shot only.
import() {
    echo "import: the tests read the screen through screen_shot, which never grabs" >&2
    return 2
}
# The pixels of the screen's rectangle W x H at (X, Y) ($3 $4 $1 $2) as ImageMagick's text
# lines "x,y: (r,g,b)  #RRGGBB ...", x and y counted in the rectangle.
screen_text() {
    screen_shot "$3" "$4" "$1" "$2" 2>/dev/null | convert ppm:- -depth 8 txt:- 2>/dev/null
}

# Runs the test "$@" until it holds; false when it still does not after PATIENCE seconds, or
# at once when the tool has ended by itself meanwhile (tool_gone): what it had not done then, it
# never will. Whether it has ended is asked before each try, so that what it did before it ended
# is still seen.
eventually() {
    local deadline=$((SECONDS + PATIENCE)) gone
    while :; do
        gone=0
        tool_gone && gone=1
        "$@" && return 0
        [ "$gone" = 0 ] && [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
# The same for a wait on another program, which the tool's end does not cut short.
within_patience() {
    local deadline=$((SECONDS + PATIENCE))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# The id of the first window whose name is exactly $1, once there is one.
window_named() {
    local id
    id=$(xdotool search --name "^${1}\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && echo "$id"
}
wait_window() {
    eventually window_named "$1"
}

# "width height" of a window.
window_size() {
    xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'
}

# Waits for window $1 to be $2 x $3; fails with message $4.
size_is() { [ "$(window_size "$1")" = "$2 $3" ]; }
wait_size() {
    eventually size_is "$1" "$2" "$3" || fail "$4: window size is $(window_size "$1"), not $2 $3"
}

# "x y" of a window's top-left corner on the screen.
window_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}

# Waits for child process $1 to end and sets EXIT_STATUS; false (and the process killed) when it
# does not end. Call it directly, not in $( ), so that it can wait. The tool's end is then one
# the test looks for.
EXIT_STATUS=""
ended() { ! kill -0 "$1" 2>/dev/null; }
wait_exit() {
    [ "$1" = "${PID:-}" ] && TOOL_ENDING_SEEN=$1
    if eventually ended "$1"; then
        wait "$1"
        EXIT_STATUS=$?
        return 0
    fi
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 1
}

# The colour "r g b" of screen pixel ($1, $2).
screen_pixel() {
    screen_text 1 1 "$1" "$2" |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1
}

# A folder laid out as the tool expects, with a copy of the binary; echoes its path.
make_tool_folder() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrikel-e2e-XXXXXX")
    cp "$BUILD/tavrikel" "$dir/"
    echo "$dir"
}

# Saves what the screen shows of window $1 (its part on the screen) as picture $2, in the format
# its name gives; false, and no picture, when the window is gone or not viewable.
window_shot() {
    rm -f "$2"
    screen_shot -window "$1" 2>/dev/null | convert ppm:- "$2" 2>/dev/null
}
# The same, for a window that may not be mapped yet; fails when it cannot be read for a while.
capture_window() {
    eventually window_shot "$1" "$2" || fail "cannot capture window $1"
}

# True when two pictures are pixel for pixel the same.
same_picture() {
    local differing
    differing=$(compare -metric AE "$1" "$2" null: 2>&1 >/dev/null)
    [ "$differing" = 0 ]
}

# Types keys into a window (there is no window manager to give it the focus). A window that is
# not mapped yet cannot take the focus.
keys_to() {
    local id=$1
    shift
    eventually xdotool windowfocus --sync "$id" 2>/dev/null || fail "cannot focus window $id"
    xdotool key "$@"
}

# Starts the tool in folder $1 and waits for its window to take the picture's size, 1280 x 900;
# sets PID, the window's id and its origin on the screen (ox, oy). With $2, every file the tool
# writes is limited to $2 blocks of 1024 bytes (ulimit -f).
start_tool() {
    (cd "$1" && { [ -z "${2:-}" ] || ulimit -f "$2"; } && exec ./tavrikel) &
    PID=$!
    id=$(wait_window Tavrikel) || fail "no window"
    wait_size "$id" 1280 900 "the window did not take the picture's size"
    read -r ox oy < <(window_origin "$id")
}

# "first last" window columns of the tile's colour $1 (RRGGBB) on window row $2, or nothing;
# the window's origin is (ox, oy).
tile_columns() {
    screen_text 1600 1 0 "$(($2 + oy))" |
        awk -v c="#$1" -v ox="$ox" -F'[,:]' 'index($0, c) { x = $1 - ox; if (first == "") first = x; last = x }
            END { if (first != "") print first, last }'
}
tile_covers() { [ "$(tile_columns "$1" "$4")" = "$2 $3" ]; }
# Waits for the tile of colour $1 to cover window columns $2 to $3 on row 440; fails with $4.
expect_tile() {
    eventually tile_covers "$1" "$2" "$3" 440 ||
        fail "$4: tile #$1 covers columns '$(tile_columns "$1" 440)' on row 440, expected $2 to $3"
}

# The tool's threads in the order it started them (/proc lists them so): the main thread, the
# program thread, the timer thread, the housekeeping thread, then the window library's.
tool_thread() {
    ls -U "/proc/$PID/task" 2>/dev/null | sed -n "${1}p"
}
# True while the program thread of the tool (PID) waits out a pause. Its main loop never sleeps
# (it has no frame limiter), while a paused program thread polls the pause flag with short
# sleeps at the end of its statement: it is then seen asleep in a timed sleep.
paused() {
    local task=/proc/$PID/task/$(tool_thread 2)
    [ "$(awk '{print $3}' "$task/stat" 2>/dev/null)" = S ] && grep -q nanosleep "$task/wchan" 2>/dev/null
}
wait_paused() {
    eventually paused || fail "$1: the program thread does not pause"
}

# Starts openbox in this test's X server (its log in file $1) and waits until it runs; sets
# WM_PID. It runs once its check window exists (the root's property may name one of an earlier
# manager), it has taken stock of the windows already there (the client list), and its event
# loop takes map requests: one that comes while it is still starting can be dropped (about one
# start in thirty on a busy machine), and its window is never shown. A probe window is mapped,
# and mapped anew while it is dropped, until openbox shows it.
wm_running() {
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -q Openbox &&
        xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 'window id'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
start_openbox() {
    openbox --sm-disable >"$1" 2>&1 &
    WM_PID=$!
    within_patience wm_running || fail "openbox did not start: $(cat "$1")"
    local attempt probe probe_pid shown
    for attempt in 1 2 3 4 5; do
        xmessage -title openbox-probe -geometry +1500+1100 probe 2>/dev/null &
        probe_pid=$!
        probe=$(wait_window openbox-probe) || fail "no probe window for openbox"
        shown=0
        PATIENCE=10 within_patience viewable "$probe" && shown=1
        end_processes "$probe_pid"
        [ "$shown" = 1 ] && return 0
    done
    fail "openbox does not show the windows mapped: $(cat "$1")"
}

# Lays out in folder $1 the tile set of the key tests: a grid of 2 x 1 with a red and a blue
# 16 x 16 tile, and a 4 x 4 green decoration image.
red_blue_tile_set() {
    mkdir -p "$1/tiles"
    printf 'TILEDATA_START\r\n0,0,0,0\r\n2,1\r\nred,blue\r\n' >"$1/tiles/conf.txt"
    convert -size 16x16 xc:'#ff0000' "PNG32:$1/tiles/red.png"
    convert -size 16x16 xc:'#0000ff' "PNG32:$1/tiles/blue.png"
    convert -size 4x4 xc:'#00ff00' "PNG32:$1/writetile.png"
}

# Takes a reference picture of the error box for (number $1, line $2, message $3), shown by
# show_box, into the folder $WORK, for expect_box. The picture is taken once the box is drawn:
# its text area holds text (more than one colour), and a second picture shows the same.
reference() {
    local number=$1 line=$2 message=$3 id pid ref=$WORK/ref_${1}_${2}.png
    "$HELPERS/show_box" "Unhandled Error #$number" "Line: $line (in main module)"$'\n'"$message"$'\n'"Continue?" yes_no \
        >/dev/null 2>&1 &
    pid=$!
    id=$(wait_window "Unhandled Error #$number") || fail "no reference box"
    drawn() {
        capture_window "$id" "$WORK/first.png"
        [ "$(convert "$WORK/first.png" -crop "$(( $(identify -format '%w' "$WORK/first.png") - 32 ))x36+16+16" +repage -format '%k' info:)" -ge 2 ] &&
            capture_window "$id" "$ref" && same_picture "$WORK/first.png" "$ref"
    }
    eventually drawn || fail "the reference box for error $number, line $line is not drawn"
    keys_to "$id" Return
    wait_exit "$pid" || fail "the reference box did not close"
}

# Waits for the tool's box showing (number $1, line $2) and sets BOX to its id; answers it with
# key $3 when given. Consecutive boxes never look alike, and a new box may reuse the old one's
# window id, so the box is recognised by its picture (see reference).
box_shown() {
    local id
    for id in $(xdotool search --name "^Unhandled Error #${1}\$" 2>/dev/null); do
        window_shot "$id" "$WORK/box.png" || continue
        if same_picture "$WORK/box.png" "$WORK/ref_${1}_${2}.png"; then
            BOX=$id
            return 0
        fi
    done
    return 1
}
expect_box() {
    eventually box_shown "$1" "$2" || fail "no box of error $1 for line $2"
    [ -z "${3:-}" ] || keys_to "$BOX" "$3"
}

# "width height" of the screen.
screen_size() {
    xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'
}

# "x y w h": the part of window $1 that lies on the screen, in screen coordinates.
visible_part() {
    local x y w h sw sh
    read -r x y < <(window_origin "$1")
    read -r w h < <(window_size "$1")
    read -r sw sh < <(screen_size)
    local x0=$(( x < 0 ? 0 : x )) y0=$(( y < 0 ? 0 : y ))
    local x1=$(( x + w > sw ? sw : x + w )) y1=$(( y + h > sh ? sh : y + h ))
    echo "$x0 $y0 $(( x1 - x0 )) $(( y1 - y0 ))"
}

# Saves as PNG $2 what the screen shows of window $1 (the part on the screen), with the frame of
# window $3, when given, painted black: a window lying over it that the check is not about.
visible_shot() {
    local x y w h shot=$2.screen.ppm draw=()
    read -r x y w h < <(visible_part "$1")
    screen_shot >"$shot" || fail "cannot capture the screen"
    if [ -n "${3:-}" ]; then
        local bx by bw bh left=0 right=0 top=0 bottom=0
        read -r bx by < <(window_origin "$3")
        read -r bw bh < <(window_size "$3")
        read -r left right top bottom < <(xprop -id "$3" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //; s/,//gp')
        draw=(-fill black -draw "rectangle $(( bx - ${left:-0} )),$(( by - ${top:-0} )) $(( bx + bw + ${right:-0} - 1 )),$(( by + bh + ${bottom:-0} - 1 ))")
    fi
    convert "$shot" "${draw[@]}" -crop "${w}x${h}+$x+$y" +repage "$2" || fail "cannot crop the screen"
    rm -f "$shot"
}

# How many pixels of picture $1 are not black.
not_black() {
    convert "$1" -alpha off -fill white +opaque black -format '%[fx:round(mean*w*h)]' info:
}

# Ends the processes whose ids are given (empty ones are passed over) and waits for them; one
# that is still there after PATIENCE seconds is killed outright.
end_processes() {
    local pid
    for pid in "$@"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        within_patience ended "$pid" || kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    return 0
}

# Starts window manager $1 (openbox, or the command of another EWMH window manager, such as
# icewm), its log in folder $2, and waits until it runs; sets WM_PID. Another manager runs once
# it has named its check window on the root.
window_manager_running() {
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$check" ] && xwininfo -id "$check" >/dev/null 2>&1
}
start_window_manager() {
    if [ "$1" = openbox ]; then
        start_openbox "$2/openbox.log"
    else
        "$1" >"$2/$1.log" 2>&1 &
        WM_PID=$!
        within_patience window_manager_running || fail "$1 did not start: $(cat "$2/$1.log")"
    fi
}

# Brings window $1 forward four times 120 ms apart, as a user who clicks it again and again (an
# error box gives in to such a contest for a moment): under a window manager (WM_PID set) by
# clicking it at (40, 40), which the manager answers with the top and the focus; without one by
# xdotool's $2 (windowraise or windowfocus).
bring_forward_four_times() {
    local i x y
    if [ -n "${WM_PID:-}" ]; then
        read -r x y < <(window_origin "$1")
        xdotool mousemove $((x + 40)) $((y + 40)) click --repeat 4 --delay 120 1
    else
        for i in 1 2 3 4; do
            xdotool "$2" "$1"
            sleep 0.12  # the pace of the contest, not a wait for a result
        done
    fi
}
