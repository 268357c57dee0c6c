# Saves that fail, through the real binary. Under a file-size limit (through a temporary file,
# and in place when offsets.txt has a second name) and into a named pipe whose reader goes away,
# the tool shows one box, "Path/File access error" at line 345, writes nothing more and runs
# on: the temporary file goes and the old offsets.txt stays as it was; a file written in place
# keeps what fitted. Such a save also removes the temporary file that a save killed outright
# left behind, but not one that another program still holds locked. SIGTERM, or SIGHUP, while
# the box of a failed save waits ends the tool at once, as outside a save: the failed save has
# nothing left to finish. And what must not fail: a save into a pipe whose reader is slower than
# the tool; a load from a named pipe, which cannot be read, shows one box at line 356 and keeps
# the offsets, also while a writer holds the pipe open and never writes.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session_lib.bash"
source "$(dirname "$0")/saves_lib.bash"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrikel-e2e-XXXXXX")
PID=
READER=
WRITER=
dir=
cleanup() {
    end_processes "$PID" "$READER" "$WRITER"
    stop_watch
    rm -rf "$WORK" "$dir"
}
trap cleanup EXIT

reference 75 345 "Path/File access error"
reference 75 356 "Path/File access error"

# 1. Through a temporary file, with 20 blocks (20,480 bytes) per file: the 600 lines do not
#    fit. Beside offsets.txt lie a temporary file of a killed save and one that another program
#    holds locked, as a save still writing does.
grid_folder 30 20
old_offsets
echo abandoned >"$dir/.offsets.txt.saving-99999-0"
echo "still writing" >"$dir/.offsets.txt.saving-99999-1"
exec {held}<"$dir/.offsets.txt.saving-99999-1"
flock -x "$held" || fail "cannot lock the file of the save still writing"
start_tool "$dir" 20
one_box "temporary file" 345 6 w
cmp -s "$WORK/old" "$dir/offsets.txt" || fail "temporary file: the old offsets.txt changed"
folder_holds "temporary file" ".offsets.txt.saving-99999-1 offsets.txt tavrikel tiles writetile.png"
exec {held}<&-
end_tool "temporary file"

# 2. In place: offsets.txt has a second name. Both keep the whole lines of the save that fit in
#    20,480 bytes; the line cut short at the limit is taken out again.
grid_folder 30 20
echo old >"$dir/offsets.txt"
ln "$dir/offsets.txt" "$dir/second.txt"
start_tool "$dir" 20
one_box "in place" 345 6 w
whole_save 600 | head -c 20480 | perl -0777 -pe 's/[^\n]*\z//' >"$WORK/fitted"
cmp -s "$WORK/fitted" "$dir/offsets.txt" || fail "in place: offsets.txt is not the part that fitted"
[ "$dir/offsets.txt" -ef "$dir/second.txt" ] || fail "in place: the two names part"
end_tool "in place"

# 3. A named pipe whose reader takes 50 bytes and goes. The reader's descriptor is opened by
#    the script, which lets go of its own copy once the reader has it, so that the tool finds a
#    reader when it opens the pipe.
grid_folder 100 100
mkfifo "$dir/offsets.txt"
start_tool "$dir"
exec {pipe}<>"$dir/offsets.txt"
head -c 50 <&"$pipe" >"$WORK/read" &
READER=$!
exec {pipe}<&-
one_box "pipe" 345 6 w
wait_exit "$READER" || fail "pipe: the reader did not end"
READER=
[ "$(cat "$WORK/read")" = "$(whole_save 1 | head -c 50)" ] || fail "pipe: the reader got '$(cat "$WORK/read")'"
end_tool "pipe"

# 4. An ending signal while the box of a failed save waits (8 blocks per file, as small a limit
#    as a save meets): the save has failed, its temporary file is gone, and the signal ends the
#    tool at once, as outside a save, with the signal's status. offsets.txt stays as it was.
for signal in TERM HUP; do
    grid_folder 30 20
    old_offsets
    start_tool "$dir" 8
    keys_to "$id" 6 w
    expect_box 75 345
    kill -"$signal" "$PID"
    tool_ends "SIG$signal while the box waits" "SIG$signal" $((128 + $(kill -l "$signal")))
    cmp -s "$WORK/old" "$dir/offsets.txt" || fail "SIG$signal while the box waits: the old offsets.txt changed"
    folder_holds "SIG$signal while the box waits" "offsets.txt tavrikel tiles writetile.png"
done

# 5. A pipe whose reader reads nothing until the tool waits for room in it, then takes the whole
#    save: the tool waits as it would for a slow disk, and the save goes through.
grid_folder 100 100
mkfifo "$dir/offsets.txt"
start_tool "$dir"
size=$(whole_save 10000 | wc -c)
exec {pipe}<>"$dir/offsets.txt"
( eventually waits_for_room "$dir/offsets.txt" || exit 1; head -c "$size" ) <&"$pipe" >"$WORK/read" &
READER=$!
exec {pipe}<&-
keys_to "$id" 6 w
wait_exit "$READER" || fail "slow reader: the reader did not end"
READER=
[ "$EXIT_STATUS" = 0 ] || fail "slow reader: the tool never waited for room in the pipe"
whole_save 10000 | cmp -s - "$WORK/read" || fail "slow reader: the reader did not get the whole save"
start_watch "$dir/tiles"
eventually read_twice || fail "slow reader: the tool did not go on after the save"
xdotool search --name '^Unhandled Error' >/dev/null && fail "slow reader: a box"
stop_watch
end_tool "slow reader"

# 6. A load from a named pipe, once with no writer and once with a writer that holds it open and
#    never writes: one box at line 356 at once, and the offset set before ("6") stays, as the
#    save after it shows.
for writer in none silent; do
    grid_folder 3 2
    mkfifo "$dir/offsets.txt"
    start_tool "$dir"
    WRITER=
    if [ "$writer" = silent ]; then
        sleep 1000 <>"$dir/offsets.txt" &
        WRITER=$!
    fi
    one_box "load from a pipe, writer $writer" 356 6 l
    end_processes "$WRITER"
    rm "$dir/offsets.txt"
keys_to "$id" w
    saved_whole() { whole_save 6 | cmp -s - "$dir/offsets.txt"; }
    eventually saved_whole ||
        fail "load from a pipe, writer $writer: the offsets did not stay (saved: $(head -c 80 "$dir/offsets.txt"))"
    end_tool "load from a pipe, writer $writer"
done
echo "failed saves: ok"
