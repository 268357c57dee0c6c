# Saves that fail, through the real binary. Under a file-size limit (through a temporary file,
# and in place when offsets.txt has a second name) and into a named pipe whose reader goes away,
# the tool shows one box, "Path/File access error" at line 345, writes nothing more and runs
# on: the temporary file goes and the old offsets.txt stays as it was; a file written in place
# keeps what fitted. Such a save also removes the temporary file that a save killed outright
# left behind, but not one that another program still holds locked. SIGTERM while the box of a
# failed save waits ends the tool only once the save is over, as the close button does. And what
# must not fail: a save into a pipe whose reader is slower than the tool; a load from a named
# pipe, which cannot be read, shows one box at line 356 and keeps the offsets.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session_lib.bash"

WORK=$(mktemp -d /tmp/tavrikel-e2e-XXXXXX)
PID=
READER=
dir=
cleanup() {
    end_processes "$PID" "$READER"
    stop_watch
    rm -rf "$WORK" "$dir"
}
trap cleanup EXIT

reference 75 345 "Path/File access error"
reference 75 356 "Path/File access error"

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

# Waits for the tool to end with status 0; $1 says what for, $2 how it was asked to.
tool_ends() {
    wait_exit "$PID" || fail "$1: still running after $2"
    [ "$EXIT_STATUS" = 0 ] || fail "$1: exit status $EXIT_STATUS"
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

# 1. Through a temporary file, with 20 blocks (20,480 bytes) per file: the 600 lines do not
#    fit. Beside offsets.txt lie a temporary file of a killed save and one that another program
#    holds locked, as a save still writing does.
grid_folder 30 20
printf ' 7, 7,tilefromtexture t { file "/tiles/t.png" xoffset-7 yoffset -7 }\r\n' >"$dir/offsets.txt"
cp "$dir/offsets.txt" "$WORK/old"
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

# 4. SIGTERM while the box of a failed save waits, the save still under way (its temporary file
#    lies beside offsets.txt). The signal is held until the save is over; the tool then ends as
#    the close button does, with status 0, the temporary file gone and offsets.txt as it was.
grid_folder 30 20
printf ' 7, 7,tilefromtexture t { file "/tiles/t.png" xoffset-7 yoffset -7 }\r\n' >"$dir/offsets.txt"
cp "$dir/offsets.txt" "$WORK/old"
start_tool "$dir" 20
keys_to "$id" 6 w
expect_box 75 345
ls -A "$dir" | grep -q '^\.offsets\.txt\.saving-' || fail "signal: no save under way"
kill -TERM "$PID"
# True once no thread of the tool has SIGTERM (bit 15) pending, or the tool is gone.
sigterm_taken() {
    local mask
    for mask in $(awk '/^(ShdPnd|SigPnd):/ {print $2}' /proc/"$PID"/status /proc/"$PID"/task/*/status 2>/dev/null); do
        (( (16#$mask >> 14) & 1 )) && return 1
    done
    return 0
}
eventually sigterm_taken || fail "signal: SIGTERM stays pending"
kill -0 "$PID" 2>/dev/null || fail "signal: SIGTERM ended the tool in the middle of the save"
keys_to "$BOX" Return
tool_ends signal "the save was over"
cmp -s "$WORK/old" "$dir/offsets.txt" || fail "signal: the old offsets.txt changed"
folder_holds signal "offsets.txt tavrikel tiles writetile.png"

# 5. A pipe whose reader reads nothing until the tool waits for room in it, then takes the whole
#    save: the tool waits as it would for a slow disk, and the save goes through.
grid_folder 100 100
mkfifo "$dir/offsets.txt"
start_tool "$dir"
size=$(whole_save 10000 | wc -c)
# The program thread waits in the pipe's write (the kernel's function is named so).
writer_waits() { case $(cat "/proc/$PID/task/$(tool_thread 2)/wchan" 2>/dev/null) in *pipe_write) return 0 ;; esac; return 1; }
exec {pipe}<>"$dir/offsets.txt"
( eventually writer_waits || exit 1; head -c "$size" ) <&"$pipe" >"$WORK/read" &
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

# 6. A load from a named pipe: one box at line 356, and the offset set before ("6") stays, as the
#    save after it shows.
grid_folder 3 2
mkfifo "$dir/offsets.txt"
start_tool "$dir"
one_box "load from a pipe" 356 6 l
rm "$dir/offsets.txt"
keys_to "$id" w
saved_whole() { whole_save 6 | cmp -s - "$dir/offsets.txt"; }
eventually saved_whole || fail "load from a pipe: the offsets did not stay (saved: $(head -c 80 "$dir/offsets.txt"))"
end_tool "load from a pipe"
echo "failed saves: ok"
