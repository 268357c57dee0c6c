# Pause and Ctrl+Break on the real binary: Pause (or Ctrl with Num Lock going on) freezes the
# picture until the next key, which is swallowed; the key after it works again; Ctrl+Break
# ends the tool with status 0, also during a pause.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
red_blue_tile_set "$dir"

start_tool "$dir"
tile_colour() { screen_pixel $((630 + ox)) $((440 + oy)); }

# The guide bands pulse: pictures a moment apart differ while the tool runs. A loaded machine
# may show no new picture for a while, so a few more are taken before it counts as still.
moving() {
    local i
    capture_window "$id" "$dir/1.png"
    for i in 1 2 3 4 5 6; do
        sleep 0.3
        capture_window "$id" "$dir/2.png"
        same_picture "$dir/1.png" "$dir/2.png" || return 0
    done
    return 1
}
moving || fail "the picture does not change while running"

keys_to "$id" Pause
sleep 0.3
moving && fail "the picture still changes during the pause"
sleep 0.5
moving && fail "the picture changed later in the pause"

keys_to "$id" Right  # ends the pause and is swallowed
sleep 0.3
moving || fail "the picture did not move again after the key"
[ "$(tile_colour)" = "255 0 0" ] || fail "the key that ended the pause was not swallowed"
keys_to "$id" Right
for i in $(seq 60); do
    [ "$(tile_colour)" = "0 0 255" ] && break
    sleep 0.05
done
[ "$(tile_colour)" = "0 0 255" ] || fail "the key after the pause did not select the next tile"

# Num Lock going on while Ctrl is held pauses as well; the housekeeping thread sees the lock.
xdotool keydown Control_L
sleep 0.1
xdotool key Num_Lock
sleep 0.3
xdotool keyup Control_L
sleep 0.2
moving && fail "Ctrl with Num Lock did not pause"
keys_to "$id" Left  # swallowed
sleep 0.3
moving || fail "the picture did not move again after Ctrl with Num Lock"
[ "$(tile_colour)" = "0 0 255" ] || fail "the key that ended the second pause was not swallowed"
xdotool key Num_Lock  # off again: a release, which does not pause
sleep 0.3
moving || fail "Num Lock going off paused"

# Ctrl+Break also ends the tool during a pause.
keys_to "$id" Pause
sleep 0.3
moving && fail "the picture still changes during the third pause"
keys_to "$id" ctrl+Pause
wait_exit "$PID" 3 || fail "still running after Ctrl+Break"
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Ctrl+Break"
[ -e "$dir/offsets.txt" ] && fail "Ctrl+Break wrote offsets.txt"
echo "keys_pause: ok"
