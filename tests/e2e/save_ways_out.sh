# A save or a load that cannot go on never takes the way out away, on the real binary:
# - A save into a named pipe that nobody reads waits for room for as long as it takes, yet the
#   close button and Ctrl+Break end the tool (status 0) while it waits. A reload ("u") whose
#   tiles/conf.txt is a pipe that nobody writes shows its box at once (75 at line 373).
# - An ending signal that comes during a save which then fails ends the tool as soon as the save
#   has failed, not once its box is answered: the temporary file is gone, offsets.txt stays.
# - SIGTERM during the first save, with no offsets.txt yet, waits for the save, which lands whole;
#   the tool then ends as the close button ends it.
# - offsets.txt with a second name, written in place: a file that another program renames over
#   offsets.txt after the save's look and before its lines makes the save a failed one (75 at
#   line 348), where it was reported as saved; the other program's file stays whole.
# - No offsets.txt, and the folder takes no temporary file: what another program puts there as
#   the save makes its own file (here a link to /dev/null) is looked at again and refused (68 at
#   line 340), where the save went into the device and was reported as saved.
# strace stops the tool right after a chosen system call of the save, so that the signal or the
# other program comes at that very moment, or makes the creation of the temporary file fail; it
# lets go of the tool before the tool goes on (or, where it makes a call fail, once that is done).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session_lib.bash"
source "$(dirname "$0")/saves_lib.bash"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrikel-e2e-XXXXXX")
PID=
READER=
WRITER=
STRACE=
dir=
cleanup() {
    [ -n "$PID" ] && kill -CONT "$PID" 2>/dev/null
    end_processes "$PID" "$READER" "$WRITER" "$STRACE"
    stop_watch
    rm -rf "$WORK" "$dir"
}
trap cleanup EXIT

reference 75 373 "Path/File access error"
reference 75 348 "Path/File access error"
reference 68 340 "Device unavailable"

# "6", "w", and SIGTERM while the save writes its temporary file: the tool is stopped right after
# the save's first write, the signal sent, and the tool let go on. $1 says what for.
sigterm_in_save() {
    local temporary=$dir/.offsets.txt.saving-$PID-0
    trace_program_thread -P "$temporary" -e trace=write -e inject=write:signal=SIGSTOP:when=1
    keys_to "$id" 6 w
    eventually program_stopped || fail "$1: the tool did not stop at the save's first write"
    untrace
    [ -e "$temporary" ] || fail "$1: no save under way"
    kill -TERM "$PID"
    kill -CONT "$PID"
}

# 1. offsets.txt a named pipe whose reader never reads (the script opens the reader's end, so that
#    the tool finds a reader when it opens the pipe). The save fills the pipe and waits; the close
#    button, then (in a second run) Ctrl+Break, ends the tool while it waits.
for way in "the close button" Ctrl+Break; do
    grid_folder 100 100
    mkfifo "$dir/offsets.txt"
    start_tool "$dir"
    exec {pipe}<>"$dir/offsets.txt"
    sleep 1000 <&"$pipe" &
    READER=$!
    exec {pipe}<&-
    keys_to "$id" 6 w
    eventually waits_for_room "$dir/offsets.txt" || fail "a pipe nobody reads: the save does not wait for room"
    if [ "$way" = Ctrl+Break ]; then
        keys_to "$id" ctrl+Pause
    else
        "$HELPERS/send_wm_delete" "$id" || fail "send_wm_delete failed"
    fi
    tool_ends "a pipe nobody reads" "$way"
    end_processes "$READER"
    READER=
done

# 2. "u" with tiles/conf.txt a named pipe that a writer holds open and never writes: the box of
#    its first field shows at once, and No ends the tool.
grid_folder 2 1
start_tool "$dir"
rm "$dir/tiles/conf.txt"
mkfifo "$dir/tiles/conf.txt"
sleep 1000 <>"$dir/tiles/conf.txt" &
WRITER=$!
keys_to "$id" u
expect_box 75 373 n
tool_ends "a description nobody writes" No
end_processes "$WRITER"
WRITER=

# 3. SIGTERM while a save through a temporary file writes (stopped right after its first write),
#    the save then failing at the file-size limit (8 blocks): once it has failed, the tool ends by
#    the signal, with no box; the temporary file is gone and offsets.txt stays as it was.
grid_folder 30 20
old_offsets
start_tool "$dir" 8
sigterm_in_save "signal before a failure"
tool_ends "signal before a failure" "SIGTERM and the failure" 143
cmp -s "$WORK/old" "$dir/offsets.txt" || fail "signal before a failure: the old offsets.txt changed"
folder_holds "signal before a failure" "offsets.txt tavrikel tiles writetile.png"

# 4. SIGTERM during the first save (no offsets.txt), stopped right after its first write: the
#    save goes through whole and the tool then ends with status 0, nothing left beside it.
grid_folder 30 20
start_tool "$dir"
sigterm_in_save "first save"
tool_ends "first save" "SIGTERM and the save"
whole_save 600 | cmp -s - "$dir/offsets.txt" || fail "first save: offsets.txt is not the whole save"
folder_holds "first save" "offsets.txt tavrikel tiles writetile.png"

# 5. In place (offsets.txt has the second name second.txt): the tool stops right after emptying
#    the file it looked at; another program then renames its own file over offsets.txt. The save
#    fails at the close (75 at line 348); offsets.txt is the other program's, second.txt the save.
grid_folder 30 20
old_offsets
ln "$dir/offsets.txt" "$dir/second.txt"
start_tool "$dir"
trace_program_thread -P "$dir/offsets.txt" -e trace=ftruncate -e inject=ftruncate:signal=SIGSTOP:when=1
keys_to "$id" 6 w
eventually program_stopped || fail "renamed over: the tool did not stop at the save's truncation"
untrace
printf 'theirs\r\n' >"$dir/theirs.txt"
cp "$dir/theirs.txt" "$WORK/theirs"
mv "$dir/theirs.txt" "$dir/offsets.txt"
kill -CONT "$PID"
expect_box 75 348 Return
cmp -s "$WORK/theirs" "$dir/offsets.txt" || fail "renamed over: the other program's file changed"
whole_save 600 | cmp -s - "$dir/second.txt" || fail "renamed over: second.txt is not the whole save"
end_tool "renamed over"

# 6. No offsets.txt, and the temporary file cannot be made (EACCES, as from a folder that takes no
#    new file): the tool stops while it looks through the folder for abandoned temporary files,
#    right after the look that found no offsets.txt; another program then puts a link to
#    /dev/null there. The save looks again and refuses the device (68 at line 340).
grid_folder 30 20
start_tool "$dir"
trace_program_thread -P "$dir" -P ".offsets.txt.saving-$PID-0" -e trace=getdents64,openat \
    -e inject=getdents64:signal=SIGSTOP:when=1 -e inject=openat:error=EACCES
keys_to "$id" 6 w
eventually program_stopped || fail "made meanwhile: the tool did not stop in the save's look through the folder"
ln -s /dev/null "$dir/offsets.txt"
kill -CONT "$PID"
expect_box 68 340
untrace
keys_to "$BOX" Return
[ -L "$dir/offsets.txt" ] || fail "made meanwhile: the link is gone"
end_tool "made meanwhile"
echo "save ways out: ok"
