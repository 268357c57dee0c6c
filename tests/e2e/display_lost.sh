# The display, a connection or the window taken away from the tool. The X server goes away
# (ended by SIGTERM or SIGKILL) in every state: running, under openbox, paused, in the error box
# at start and in an error box met while running; and another client destroys the tool's window
# (xdotool windowclose), running, under openbox and in a box. The tool must end at once with
# status 1 and one line of error output that says what happened, never hang or crash.
#   display_lost.sh BUILD [RUNS [count]]
# Each case is tried RUNS times (default 1), every run on an X server of its own that it can
# end. With "count" it prints, per case, how the runs ended instead of failing at the first
# fault (scripts/display-lost); a run that has not ended 10 s after the loss is then counted as
# never ended and killed. Without "count", xkill of the box's and of the window's connection
# follows, and starts without a display.
source "$(dirname "$0")/lib.sh"

RUNS=${2:-1}
COUNT=${3:-}
STATES=(running openbox paused startup_box box)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrikel-lost-XXXXXX")
PID= WM_PID= XPID= dir=
TOOL_ERR=$WORK/err
cleanup() {
    end_processes "$PID" "$WM_PID" "$XPID"
    rm -rf "$WORK" "$dir"
}
trap cleanup EXIT

# Starts an X server of this run's own and points DISPLAY at it; sets XPID.
start_server() {
    local file=$WORK/display.$1 fd number
    exec {fd}>"$file"
    Xvfb -displayfd "$fd" -noreset -nolisten tcp -screen 0 1600x1200x24 >>"$WORK/server.log" 2>&1 &
    XPID=$!
    exec {fd}>&-
    number_written() { read -r number <"$file" && [[ $number =~ ^[0-9]+$ ]]; }
    eventually number_written || fail "no X server: $(cat "$WORK/server.log")"
    export DISPLAY=":$number"
}

# Starts the tool in $dir (its error output in $WORK/err) and brings it to state $1.
reach_state() {
    local id
    [ "$1" = openbox ] && start_openbox "$WORK/openbox.log"
    (cd "$dir" && exec ./tavrikel 2>"$WORK/err") &
    PID=$!
    if [ "$1" = startup_box ]; then
        wait_window "Unhandled Error #76" >/dev/null || fail "$1: no error box at start ($(cat "$WORK/err"))"
        # The window made as well (it is mapped once its GL context is): a display lost while
        # the context is made is told by the window library, in a line of its own.
        id=$(wait_window Tavrikel) || fail "$1: no window ($(cat "$WORK/err"))"
        mapped() { xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; }
        eventually mapped || fail "$1: the window is not mapped"
        return
    fi
    id=$(wait_window Tavrikel) || fail "$1: no window ($(cat "$WORK/err"))"
    wait_size "$id" 1280 900 "$1: the window did not take the picture's size"
    case $1 in
    paused)
        keys_to "$id" Pause
        wait_paused "$1" ;;
    box)
        # "l" without an offsets file: error 53.
        keys_to "$id" l
        wait_window "Unhandled Error #53" >/dev/null || fail "$1: no error box after l" ;;
    esac
}

# CPU time of process $1 in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }

# One run: the tool in state $1 meets loss $2: TERM or KILL (the server is ended by that signal),
# destroy (its window destroyed by another client), or the title of a window whose connection
# xkill kills. Sets OUTCOME, and fails unless counting when the tool did not end with status 1
# and the one line.
run_once() {
    local state=$1 loss=$2 bound=$PATIENCE start t0 status
    [ -n "$COUNT" ] && bound=10
    start_server "$state.$loss.${3:-}"
    dir=$(make_tool_folder)
    [ "$state" = startup_box ] || cp -r "$BUILD/demo/tiles" "$BUILD/demo/writetile.png" "$dir/"
    reach_state "$state"
    local line="^X I/O error: the connection to display :[0-9]+ is lost$"
    case $loss in
    TERM | KILL)
        kill -"$loss" "$XPID"
        wait "$XPID" 2>/dev/null
        XPID= ;;
    destroy)
        xdotool windowclose "$(wait_window Tavrikel)" || fail "xdotool windowclose failed"
        line="^X window 0x[0-9a-f]+ of the tool was destroyed by another client$" ;;
    *) xkill -id "$(wait_window "$loss")" >/dev/null || fail "xkill of $loss failed" ;;
    esac
    t0=$(ticks "$PID") start=$SECONDS
    until ended "$PID" || [ "$SECONDS" -ge $((start + bound)) ]; do sleep 0.02; done
    if ended "$PID"; then
        wait "$PID"
        status=$?
        case $status in
        1)
            if [ "$(wc -l <"$WORK/err")" = 1 ] && grep -qE "$line" "$WORK/err"; then
                OUTCOME="status 1, its one line"
            else
                OUTCOME="status 1, $(wc -l <"$WORK/err") line(s)"
            fi ;;
        134) OUTCOME="aborted" ;;
        139) OUTCOME="crashed (SIGSEGV)" ;;
        *) OUTCOME="status $status" ;;
        esac
    else
        # Busy: more than half a core since the connection was lost.
        if [ $(( ($(ticks "$PID") - t0) * 2 )) -gt $(( (SECONDS - start) * $(getconf CLK_TCK) )) ]; then
            OUTCOME="never ended, busy"
        else
            OUTCOME="never ended, idle"
        fi
        kill -9 "$PID" 2>/dev/null
        wait "$PID" 2>/dev/null
    fi
    PID=
    end_processes "$WM_PID" "$XPID"
    WM_PID= XPID=
    [ "$OUTCOME" = "status 1, its one line" ] || sed "s/^/$state $loss: /" "$WORK/err" >>"$WORK/lines"
    [ -n "$COUNT" ] || [ "$OUTCOME" = "status 1, its one line" ] ||
        fail "$state, connection lost by $loss: $OUTCOME, error output '$(cat "$WORK/err")'"
    rm -rf "$dir"
}

# Runs state $1 with loss $2 RUNS times; when counting, prints how they ended.
runs_of() {
    : >"$WORK/outcomes"
    for run in $(seq "$RUNS"); do
        run_once "$1" "$2" "$run"
        echo "$OUTCOME" >>"$WORK/outcomes"
    done
    [ -n "$COUNT" ] && printf '%-12s %-8s %s\n' "$1" "$2" \
        "$(sort "$WORK/outcomes" | uniq -c | sed 's/^ *//' | paste -sd ';' | sed 's/;/; /g')"
    return 0
}

for state in "${STATES[@]}"; do
    runs_of "$state" TERM
    runs_of "$state" KILL
done
for state in running openbox box; do runs_of "$state" destroy; done
if [ -n "$COUNT" ]; then
    echo "the error output of the other runs:"
    sed 's/:[0-9][0-9]*/:N/g; s/0x[0-9a-f]*/0x.../g' "$WORK/lines" 2>/dev/null | sort | uniq -c
    exit 0
fi
# The box's or the window's connection killed by xkill while the server goes on: the same end.
run_once startup_box "Unhandled Error #76"
run_once startup_box Tavrikel

# No display to be had (no server listens on display 65534): the window library's one line and
# status 1, while the program thread is already at work (in the boxes of an empty folder, which
# cannot be shown). Exit handlers run under that thread crashed between one start in twenty and
# one in a hundred and fifty: fifty starts.
dir=$(make_tool_folder)
for run in $(seq 50); do
    status=0
    (cd "$dir" && DISPLAY=:65534 exec ./tavrikel 2>"$WORK/err") || status=$?
    [ "$status $(wc -l <"$WORK/err")" = "1 1" ] && grep -qx "freeglut: failed to open display ':65534'" "$WORK/err" ||
        fail "no display, start $run: status $status, error output '$(cat "$WORK/err")'"
done
rm -rf "$dir"
echo "display lost: ok"
