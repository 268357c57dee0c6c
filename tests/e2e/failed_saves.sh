# Saves that fail, through the real binary. Under a file-size limit (through a temporary file,
# and in place when offsets.txt has a second name) and into a named pipe whose reader goes away,
# the tool shows one box, "Path/File access error" at line 345, writes nothing more and runs
# on: the temporary file goes and the old offsets.txt stays as it was; a file written in place
# keeps what fitted. Such a save also removes the temporary file that a save killed outright
# left behind, but not one that another program still holds locked.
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

# Presses "6" and "w", waits for the failed save's box and answers Yes. The save is then over
# with no box after it once the tool reads the selected tile's picture again (after the key,
# and every 100 passes), which it cannot do while a box holds it.
one_failed_save() {
    keys_to "$id" 6 w
    expect_box 75 345
    start_watch "$dir/tiles"
    keys_to "$BOX" Return
    read_twice() { [ "$(opened t.png 0)" -ge 2 ]; }
    eventually read_twice || fail "$1: the tool did not go on after the box"
    xdotool search --name '^Unhandled Error' >/dev/null && fail "$1: a second box after the first"
    stop_watch
}

# Esc ends the tool with status 0.
end_tool() {
    keys_to "$id" Escape
    wait_exit "$PID" 10 || fail "$1: still running after Esc"
    [ "$EXIT_STATUS" = 0 ] || fail "$1: exit status $EXIT_STATUS"
    PID=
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
one_failed_save "temporary file"
cmp -s "$WORK/old" "$dir/offsets.txt" || fail "temporary file: the old offsets.txt changed"
[ "$(LC_ALL=C ls -A "$dir" | tr '\n' ' ')" = ".offsets.txt.saving-99999-1 offsets.txt tavrikel tiles writetile.png " ] ||
    fail "temporary file: the folder holds $(LC_ALL=C ls -A "$dir" | tr '\n' ' ')"
exec {held}<&-
end_tool "temporary file"

# 2. In place: offsets.txt has a second name. Both keep the whole lines of the save that fit in
#    20,480 bytes; the line cut short at the limit is taken out again.
grid_folder 30 20
echo old >"$dir/offsets.txt"
ln "$dir/offsets.txt" "$dir/second.txt"
start_tool "$dir" 20
one_failed_save "in place"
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
one_failed_save "pipe"
wait_exit "$READER" 10 || fail "pipe: the reader did not end"
READER=
[ "$(cat "$WORK/read")" = "$(whole_save 1 | head -c 50)" ] || fail "pipe: the reader got '$(cat "$WORK/read")'"
end_tool "pipe"
echo "failed saves: ok"
