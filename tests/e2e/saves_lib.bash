# Helpers of the tests of saves and loads that fail or cannot go on (sourced after lib.sh and
# session_lib.bash): a grid of one tile, the bytes of a whole save, boxes answered, the tool's
# end, the folder's names, a named pipe's fill, and strace on the tool's program thread, which
# stops the tool right after a chosen system call (or makes one fail) so that a signal or
# another program can step in at that very moment. The script sets WORK, dir and PID.

# A fresh tool folder (sets dir) whose grid of $1 x $2 cells all show the tile "t".
grid_folder() {
    local row
    rm -rf "$dir"
    dir=$(make_tool_folder)
    mkdir "$dir/tiles"
    row=$(printf 't,%.0s' $(seq "$1"))
    { printf 'TILEDATA_START\r\n0,0,0,0\r\n%d,%d\r\n' "$1" "$2"
      for _ in $(seq "$2"); do printf '%s\r\n' "${row%,}"; done; } >"$dir/tiles/conf.txt"
    convert -size 16x16 xc:'#ff0000' "PNG32:$dir/tiles/t.png"
    convert -size 4x4 xc:'#00ff00' "PNG32:$dir/writetile.png"
}

# The bytes of a whole save of $1 cells after "6" on the first one.
whole_save() {
    awk -v cells="$1" 'BEGIN {
        printf " 1, 0,tilefromtexture t { file \"/tiles/t.png\" xoffset-1 yoffset  0 }\r\n"
        for (i = 2; i <= cells; i++) printf " 0, 0,tilefromtexture t { file \"/tiles/t.png\" xoffset 0 yoffset  0 }\r\n"
    }'
}

# An old offsets.txt of one line in the tool folder, kept as $WORK/old to compare with.
old_offsets() {
    printf ' 7, 7,tilefromtexture t { file "/tiles/t.png" xoffset-7 yoffset -7 }\r\n' >"$dir/offsets.txt"
    cp "$dir/offsets.txt" "$WORK/old"
}

# True once the tool has read the selected tile's picture twice since start_watch.
read_twice() { [ "$(opened t.png 0)" -ge 2 ]; }

# Presses the keys $3..., waits for the box of error 75 at line $2 and answers Yes. The key's
# work is then over with no box after it once the tool reads the selected tile's picture again
# (after the key, and every 100 passes), which it cannot do while a box holds it.
one_box() {
    local what=$1 line=$2
    shift 2
    keys_to "$id" "$@"
    expect_box 75 "$line"
    start_watch "$dir/tiles"
    keys_to "$BOX" Return
    eventually read_twice || fail "$what: the tool did not go on after the box"
    xdotool search --name '^Unhandled Error' >/dev/null && fail "$what: a second box after the first"
    stop_watch
}

# Waits for the tool to end with status $3 (0 when not given); $1 says what for, $2 how it was
# asked to.
tool_ends() {
    wait_exit "$PID" || fail "$1: still running after $2"
    [ "$EXIT_STATUS" = "${3:-0}" ] || fail "$1: exit status $EXIT_STATUS after $2"
    PID=
}

# Esc ends the tool with status 0.
end_tool() {
    keys_to "$id" Escape
    tool_ends "$1" Esc
}

# Fails ($1 says what for) unless the tool folder holds exactly the names $2 (ls -A, in one line).
folder_holds() {
    local names
    names=$(LC_ALL=C ls -A "$dir" | tr '\n' ' ')
    [ "$names" = "$2 " ] || fail "$1: the folder holds $names"
}

# True while the tool's program thread waits for room in the named pipe $1 that it writes: it is
# asleep in the pipe's write, or in a poll of it, and the pipe holds more than half its capacity
# (the room left lies in scraps at the ends of its pages, each too small for a line). The pipe is
# read from a descriptor of this test's own, which takes nothing out of it.
waits_for_room() {
    case $(cat "/proc/$PID/task/$(tool_thread 2)/wchan" 2>/dev/null) in *pipe_write | *poll*) ;; *) return 1 ;; esac
    perl -MFcntl -e '
        sysopen(my $pipe, $ARGV[0], O_RDONLY | O_NONBLOCK) or exit 1;
        my $capacity = fcntl($pipe, 1032, 0) or exit 1;  # F_GETPIPE_SZ
        my $queued = pack("L", 0);
        ioctl($pipe, 0x541B, $queued) or exit 1;         # FIONREAD
        exit(unpack("L", $queued) > $capacity / 2 ? 0 : 1)' "$1"
}

# Attaches strace, with the options given, to the tool's program thread (the one that saves), its
# log in $WORK/strace.log; sets STRACE once it is attached (untrace ends it). With
# "-e inject=SYSCALL:signal=SIGSTOP" the tool stops right after that system call, which has then
# done its work.
trace_program_thread() {
    local task
    task=/proc/$PID/task/$(tool_thread 2)
    rm -f "$WORK/strace.log"
    strace -qq -o "$WORK/strace.log" -p "${task##*/}" "$@" &
    STRACE=$!
    traced() { [ "$(awk '/^TracerPid:/ {print $2}' "$task/status" 2>/dev/null)" = "$STRACE" ]; }
    eventually traced || fail "strace did not attach to the tool: $(cat "$WORK/strace.log" 2>/dev/null)"
}
# Lets go of the tool: strace ends and detaches, and a tool that strace had stopped stays stopped
# until SIGCONT. Nothing traces the tool when it ends: the leak check of a sanitizer build, made
# as the tool ends, cannot stop a thread that another tracer holds.
untrace() {
    end_processes "${STRACE:-}"
    STRACE=
}
# True once the stop that strace injected has come and holds the tool's program thread. A traced
# thread also shows as stopped ("t") at every system call strace looks at, and strace lets such a
# thread go on when it detaches: only strace's own word tells the injected stop.
program_stopped() {
    grep -q -- '^--- stopped by SIGSTOP ---' "$WORK/strace.log" 2>/dev/null || return 1
    case $(awk '{print $3}' "/proc/$PID/task/$(tool_thread 2)/stat" 2>/dev/null) in t | T) return 0 ;; esac
    return 1
}
