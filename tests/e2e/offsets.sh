# The offsets file through the real binary: keys nudge two tiles and "w" writes them; a
# hand-edited file is loaded with "l" and written again with "w"; Esc after more nudges leaves
# the last saved file as it was.
source "$(dirname "$0")/lib.sh"

dir=$(make_tool_folder)
trap 'kill $PID 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/tiles"
printf 'Two tiles\r\nTILEDATA_START\r\n0,0,0,0\r\n2,1\r\nred,blue\r\n' >"$dir/tiles/conf.txt"
convert -size 16x16 xc:'#ff0000' "PNG32:$dir/tiles/red.png"
convert -size 8x8 xc:'#0000ff' "PNG32:$dir/tiles/blue.png"
convert -size 20x10 xc:'#00ff00' "PNG32:$dir/writetile.png"

# Waits for offsets.txt to hold exactly the bytes of file $1.
wait_offsets() {
    eventually cmp -s "$1" "$dir/offsets.txt" && return 0
    echo "offsets.txt holds:" >&2
    od -c "$dir/offsets.txt" >&2 2>/dev/null || echo "(no file)" >&2
    fail "$2"
}

no_error_box() {
    xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open ($1)"
    return 0
}

"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel) || fail "no window"
wait_size "$id" 1280 900 "the window did not take the picture's size"

# red: right twice, down once; then blue: left once, up twice.
keys_to "$id" 6 6 2 Right 4 8 8 w
printf ' 2, 1,tilefromtexture red { file "/tiles/red.png" xoffset-2 yoffset -1 }\r\n-1,-2,tilefromtexture blue { file "/tiles/blue.png" xoffset 1 yoffset  2 }\r\n' >"$dir/expected1"
wait_offsets "$dir/expected1" "the nudged offsets were not written"
no_error_box "after w"

# A hand-edited file: blanks, a sign, a fraction, and anything in the third field.
printf ' +5 , -6.5 ,anything\r\n7,8,x' >"$dir/offsets.txt"
keys_to "$id" l w
printf ' 5,-6,tilefromtexture red { file "/tiles/red.png" xoffset-5 yoffset  6 }\r\n 7, 8,tilefromtexture blue { file "/tiles/blue.png" xoffset-7 yoffset -8 }\r\n' >"$dir/expected2"
wait_offsets "$dir/expected2" "the loaded offsets were not written back"
no_error_box "after l and w"

# More nudges, then Esc: nothing is saved.
keys_to "$id" 6 6 5 Escape
wait_exit "$PID" || fail "still running after Esc"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
PID=
cmp -s "$dir/expected2" "$dir/offsets.txt" || fail "Esc changed offsets.txt"
[ "$(ls -A "$dir" | sort | tr '\n' ' ')" = "expected1 expected2 offsets.txt tavrikel tiles writetile.png " ] ||
    fail "files left beside offsets.txt: $(ls -A "$dir")"
echo "offsets: ok"
