# Shared helpers of the end-to-end tests. Each test script gets the build folder as $1 and runs
# inside its own Xvfb (scripts/with-xvfb), so tests may run side by side:
#   scripts/with-xvfb bash tests/e2e/window.sh build
set -u
BUILD=${1:?build folder}
HELPERS=$BUILD/tests

fail() { echo "FAIL: $*" >&2; exit 1; }

# The id of the first window whose name is exactly $1, waiting up to $2 seconds (default 10).
wait_window() {
    local name=$1 limit=${2:-10} id deadline=$(( $(date +%s) + ${2:-10} ))
    while [ "$(date +%s)" -le "$deadline" ]; do
        id=$(xdotool search --name "^${name}\$" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

# "width height" of a window.
window_size() {
    xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'
}

# Waits up to $4 seconds (default 5) for window $1 to be $2 x $3; fails with message $5.
wait_size() {
    local id=$1 want="$2 $3" size="" i
    for i in $(seq $(( ${4:-5} * 20 ))); do
        size=$(window_size "$id")
        [ "$size" = "$want" ] && return 0
        sleep 0.05
    done
    fail "$5: window size is $size, not $want"
}

# "x y" of a window's top-left corner on the screen.
window_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}

# Waits up to $2 seconds for child process $1 to end and sets EXIT_STATUS; fails (and kills
# it) when it does not end in time. Call it directly, not in $( ), so that it can wait.
EXIT_STATUS=""
wait_exit() {
    local pid=$1 limit=${2:-5} i
    for i in $(seq $(( limit * 50 ))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            EXIT_STATUS=$?
            return 0
        fi
        sleep 0.02
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
}

# The colour "r g b" of screen pixel ($1, $2), read with ImageMagick.
screen_pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1
}

# A folder laid out as the tool expects, with a copy of the binary; echoes its path.
make_tool_folder() {
    local dir
    dir=$(mktemp -d /tmp/tavrikel-e2e-XXXXXX)
    cp "$BUILD/tavrikel" "$dir/"
    echo "$dir"
}

# Saves a window's own pixels as a PNG.
capture_window() {
    # A window found by its name may not be mapped yet on a busy machine: try for a while.
    local i
    for i in $(seq 100); do
        import -window "$1" "$2" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "cannot capture window $1"
}

# True when two pictures are pixel for pixel the same.
same_picture() {
    local differing
    differing=$(compare -metric AE "$1" "$2" null: 2>&1 >/dev/null)
    [ "$differing" = 0 ]
}

# Types keys into a window (there is no window manager to give it the focus).
keys_to() {
    local id=$1
    shift
    # A window that is not mapped yet cannot take the focus: try for a while.
    local i
    for i in $(seq 50); do
        xdotool windowfocus --sync "$id" 2>/dev/null && { xdotool key "$@"; return; }
        sleep 0.05
    done
    fail "cannot focus window $id"
}

# Starts the tool in folder $1 and waits for its window to take the picture's size, 1280 x 900;
# sets PID, the window's id and its origin on the screen (ox, oy). With $2, every file the tool
# writes is limited to $2 blocks of 1024 bytes (ulimit -f).
start_tool() {
    (cd "$1" && { [ -z "${2:-}" ] || ulimit -f "$2"; } && exec ./tavrikel) &
    PID=$!
    id=$(wait_window Tavrikel 10) || fail "no window"
    wait_size "$id" 1280 900 5 "the window did not take the picture's size"
    read -r ox oy < <(window_origin "$id")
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
# show_box, into the folder $WORK, for expect_box.
reference() {
    local number=$1 line=$2 message=$3 id pid
    "$HELPERS/show_box" "Unhandled Error #$number" "Line: $line (in main module)"$'\n'"$message"$'\n'"Continue?" yes_no \
        >/dev/null 2>&1 &
    pid=$!
    id=$(wait_window "Unhandled Error #$number") || fail "no reference box"
    sleep 0.2
    capture_window "$id" "$WORK/ref_${number}_${line}.png"
    keys_to "$id" Return
    wait_exit "$pid" 5 || fail "the reference box did not close"
}

# Waits for the tool's box showing (number $1, line $2) and sets BOX to its id; answers it with
# key $3 when given. Fails at once when the tool ($PID) ends meanwhile. Consecutive boxes never
# look alike, and a new box may reuse the old one's window id, so the box is recognised by its
# picture (see reference).
expect_box() {
    local number=$1 line=$2 answer=${3:-} id deadline=$(( $(date +%s) + 10 ))
    while [ "$(date +%s)" -le "$deadline" ]; do
        if [ -n "${PID:-}" ] && ! kill -0 "$PID" 2>/dev/null; then
            wait "$PID"
            fail "the tool ended with status $? before the box of error $number for line $line"
        fi
        for id in $(xdotool search --name "^Unhandled Error #${number}\$" 2>/dev/null); do
            import -window "$id" "$WORK/box.png" 2>/dev/null || continue
            if same_picture "$WORK/box.png" "$WORK/ref_${number}_${line}.png"; then
                BOX=$id
                [ -z "$answer" ] || keys_to "$id" "$answer"
                return 0
            fi
        done
        sleep 0.1
    done
    fail "no box of error $number for line $line"
}

# Starts openbox inside this test's X server and waits until it names itself on the root window;
# sets WM_PID. Its output goes to file $1.
start_openbox() {
    openbox --sm-disable >"$1" 2>&1 &
    WM_PID=$!
    local deadline=$(( $(date +%s) + 30 ))
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        kill -0 "$WM_PID" 2>/dev/null || fail "openbox ended: $(cat "$1")"
        [ "$(date +%s)" -le "$deadline" ] || fail "openbox did not start: $(cat "$1")"
        sleep 0.05
    done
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
    local x y w h shot=$2.screen.png draw=()
    read -r x y w h < <(visible_part "$1")
    import -window root "$shot" 2>/dev/null || fail "cannot capture the screen"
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

# Ends the processes whose ids are given (empty ones are passed over) and waits for them.
end_processes() {
    local pid
    for pid in "$@"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done
    for pid in "$@"; do [ -n "$pid" ] && wait "$pid" 2>/dev/null; done
    return 0
}
