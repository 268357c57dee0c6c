# Pause and Ctrl+Break on the real binary: Pause (or Ctrl with Num Lock going on) stops the
# program thread and freezes the picture until the next key, which is swallowed; the key after
# it works again; Ctrl+Break ends the tool with status 0, also during a pause.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
red_blue_tile_set "$dir"

start_tool "$dir"
expect_tile FF0000 624 655 "first tile"

# The guide bands pulse: the picture changes while the tool runs.
differs_from_first() {
    capture_window "$id" "$dir/now.png"
    ! same_picture "$dir/first.png" "$dir/now.png"
}
expect_moving() {
    capture_window "$id" "$dir/first.png"
    eventually differs_from_first || fail "$1"
}
# Once the program thread is seen paused, the window shows no new picture: two pictures in a
# row alike (a picture handed over just before may still come), and then three more the same.
same_as_last() {
    cp "$dir/now.png" "$dir/last.png"
    capture_window "$id" "$dir/now.png"
    same_picture "$dir/last.png" "$dir/now.png"
}
expect_frozen() {
    local i
    wait_paused "$1"
    capture_window "$id" "$dir/now.png"
    eventually same_as_last || fail "$1: the picture keeps changing"
    for i in 1 2 3; do
        same_as_last || fail "$1: the picture changed during the pause"
    done
}
expect_moving "the picture does not change while running"

# Pause, then Right: swallowed, so "6" nudges the red tile (the blue one, had Right been taken).
keys_to "$id" Pause
expect_frozen "Pause"
keys_to "$id" Right
expect_moving "the picture did not move again after the key"
keys_to "$id" 6
expect_tile FF0000 626 657 "the key that ended the pause was not swallowed"
keys_to "$id" Right
expect_tile 0000FF 624 655 "the key after the pause did not select the next tile"

# Num Lock going on while Ctrl is held pauses as well. The housekeeping thread sees the lock,
# so Ctrl must be among the tool's held keys first: a space typed after it is Ctrl+space, still
# a space, and puts the tile on the baseline (row 580) once the tool has taken it. Ctrl is held
# until the pause shows.
xdotool keydown Control_L
keys_to "$id" space
eventually tile_covers 0000FF 624 655 580 || fail "Ctrl+space did not put the tile on the baseline"
xdotool key Num_Lock
expect_frozen "Ctrl with Num Lock"
xdotool keyup Control_L
keys_to "$id" Left  # swallowed
expect_moving "the picture did not move again after Ctrl with Num Lock"
keys_to "$id" 6
eventually tile_covers 0000FF 626 657 580 || fail "the key that ended the second pause was not swallowed"
# Num Lock going off is a release, which does not pause: the next key is taken.
xdotool key Num_Lock
keys_to "$id" 4
eventually tile_covers 0000FF 624 655 580 || fail "a key after Num Lock went off"

# Ctrl+Break also ends the tool during a pause.
keys_to "$id" Pause
expect_frozen "the third pause"
keys_to "$id" ctrl+Pause
wait_exit "$PID" || fail "still running after Ctrl+Break"
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Ctrl+Break"
[ -e "$dir/offsets.txt" ] && fail "Ctrl+Break wrote offsets.txt"
echo "keys_pause: ok"
