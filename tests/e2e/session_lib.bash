# Helpers shared by the whole-session tests and the soak (sourced after lib.sh): a tile set
# of four pictures, a watch on the files the tool opens, and pixels of the window read
# through its origin from one screenshot.

# Writes picture $1 (a path) of $2 x $3 pixels in colour $4 (PNG with alpha).
make_picture() {
    convert -size "$2x$3" "xc:$4" "PNG32:$1" || fail "cannot write $1"
}

# Starts watch_opens on the folders given; sets WATCH_LOG and WATCH_PID once the watch is in
# place. Every opening of a file there becomes one line "<ms> <folder>/<name>".
start_watch() {
    WATCH_SYNC=$1/.watch-sync
    : >>"$WATCH_SYNC"  # for log_mark, made before the watch so that its making is not logged
    WATCH_LOG=$(mktemp "${TMPDIR:-/tmp}/tavrikel-opens-XXXXXX")
    "$HELPERS/watch_opens" "$@" >"$WATCH_LOG" &
    WATCH_PID=$!
    within_patience test -s "$WATCH_LOG" || fail "watch_opens did not start"
}

stop_watch() {
    end_processes "${WATCH_PID:-}"
    WATCH_PID=
    [ -n "${WATCH_LOG:-}" ] && rm -f "$WATCH_LOG"
}

# How many times a file whose path ends in $1 was opened after line $2 of the log (a mark from
# log_mark; 0 or none for the whole log), leaving out the first line after it: the first opening
# logged after a mark may have begun before the step that followed the mark, so only the
# openings after it surely came after that step.
opened() {
    tail -n +"$(( ${2:-0} + 2 ))" "$WATCH_LOG" | grep -c -- "/$1\$"
}

# The log's length now, a mark for opened and wait_opened. The log lags behind the openings on a
# busy machine: it is first brought up to now by opening a file of its own in the first folder
# watched and waiting until that is logged (openings are logged in the order they happen).
log_mark() {
    local before
    before=$(grep -c -- "/\.watch-sync\$" "$WATCH_LOG")
    : <"$WATCH_SYNC"
    synced() { [ "$(grep -c -- "/\.watch-sync\$" "$WATCH_LOG")" -gt "$before" ]; }
    within_patience synced || fail "watch_opens does not log the openings"
    wc -l <"$WATCH_LOG"
}

# Waits until a file ending in $1 has been opened $2 times since mark $3, counted as opened
# counts them.
opened_at_least() { [ "$(opened "$1" "$3")" -ge "$2" ]; }
wait_opened() {
    eventually opened_at_least "$@" || fail "$1 was not opened $2 times (only $(opened "$1" "$3"))"
}

# Takes a screenshot of the whole screen into $SHOT (a PPM file) and the window's origin into
# ORIGIN_X and ORIGIN_Y.
snapshot() {
    read -r ORIGIN_X ORIGIN_Y < <(window_origin "$1")
    screen_shot >"$SHOT" || fail "cannot capture the screen"
}

# The colours (RRGGBB) of window pixels "x,y" given as arguments, from the last snapshot, one
# per line.
pixels_of_shot() {
    local format="" xy x y
    for xy in "$@"; do
        x=${xy%,*}
        y=${xy#*,}
        format+="%[hex:p{$((x + ORIGIN_X)),$((y + ORIGIN_Y))}]\n"
    done
    convert "$SHOT" -format "$format" info:
}

# Checks window pixels against colours: arguments are "x,y=RRGGBB" (or "x,y!RRGGBB" for "any
# colour but"). Retries with new snapshots of window $1 (the tool shows a change a few passes
# and one redisplay after it happened); fails with $2 and the mismatches.
expect_pixels() {
    local what=$2
    eventually pixels_match "$1" "${@:3}" || fail "$what:$MISMATCHES"
}
# True when a new snapshot of window $1 shows the pixels "$2"... as expect_pixels takes them;
# otherwise MISMATCHES says how they differ.
MISMATCHES=""
pixels_match() {
    local points=() got i check
    snapshot "$1"
    shift
    for check in "$@"; do points+=("${check%%[=!]*}"); done
    mapfile -t got < <(pixels_of_shot "${points[@]}")
    MISMATCHES=""
    for i in "${!points[@]}"; do
        check=${*:i+1:1}
        case $check in
        *=*) [ "${got[i]:-}" = "${check#*=}" ] || MISMATCHES+=" (${points[i]}) is ${got[i]:-none}, not ${check#*=};" ;;
        *!*) [ "${got[i]:-}" != "${check#*!}" ] || MISMATCHES+=" (${points[i]}) is ${got[i]};" ;;
        esac
    done
    [ -z "$MISMATCHES" ]
}

# How many pixels of the window's rectangle $1 x $2 at ($3, $4) in the last snapshot differ
# from colour $5 (RRGGBB).
pixels_unlike() {
    convert "$SHOT" -crop "$1x$2+$(($3 + ORIGIN_X))+$(($4 + ORIGIN_Y))" +repage \
        -alpha off -fill white +opaque "#$5" -fill black -opaque "#$5" -format '%[fx:round(mean*w*h)]' info:
}
