# A user's whole session on the real binary: select tiles with the arrows (wrapping at the
# grid's edges), nudge with the number keys, drag with the mouse, change the alignment and the
# background, save ("w"), edit offsets.txt by hand, load ("l"), change tiles/conf.txt and
# reload ("u"), replace a tile's picture on disk and see it without a key, nudge and quit with
# Esc (nothing saved). After every step the window's pixels (read through its origin) and the
# files' bytes are checked.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/session_lib.bash"

dir=$(make_tool_folder)
SHOT=$dir/shot.ppm
PID=
cleanup() {
    [ -n "$PID" ] && kill -CONT "$PID" 2>/dev/null && kill "$PID" 2>/dev/null
    stop_watch
    rm -rf "$dir"
}
trap cleanup EXIT

RED=FF0000 GREEN=00FF00 BLUE=0000FF YELLOW=FFFF00 CYAN=00FFFF MAGENTA=FF00FF
mkdir -p "$dir/tiles"
CONF=$'Session tile set\r\nTILEDATA_START\r\n0,0,0,0\r\n2,2\r\nred,green\r\nblue,odd\r\n'
printf '%s' "$CONF" >"$dir/tiles/conf.txt"
make_picture "$dir/tiles/red.png" 16 16 "#$RED"
make_picture "$dir/tiles/green.png" 12 8 "#$GREEN"
make_picture "$dir/tiles/blue.png" 16 16 "#$BLUE"
make_picture "$dir/tiles/odd.png" 15 15 "#$YELLOW"
make_picture "$dir/writetile.png" 20 10 "#$MAGENTA"

# offsets.txt must hold exactly these lines (each ending in CR LF), or not exist for "none".
expect_offsets() {
    local what=$1 expected=$dir/expected.txt
    shift
    if [ "$1" = none ]; then
        [ -e "$dir/offsets.txt" ] && fail "$what: offsets.txt exists"
        return 0
    fi
    printf '%s\r\n' "$@" >"$expected"
    eventually cmp -s "$expected" "$dir/offsets.txt" || {
        echo "expected:" >&2; cat -A "$expected" >&2
        echo "found:" >&2; cat -A "$dir/offsets.txt" >&2 2>/dev/null
        fail "$what: offsets.txt differs"
    }
    # The tool never writes the description.
    cmp -s <(printf '%s' "$CONF") "$dir/tiles/conf.txt" || fail "$what: tiles/conf.txt changed"
}

# The pixels of a tile whose covered columns are $2 to $3 and rows $4 to $5, in colour $1:
# its corners, and the background just outside each side, 4 pixels in from its top-left
# corner (the tiles here never put those on a guide band).
tile_at() {
    local c=$1 x0=$2 x1=$3 y0=$4 y1=$5 mx=$(( $2 + 4 )) my=$(( $4 + 4 ))
    echo "$x0,$y0=$c" "$x1,$y1=$c" "$x0,$y1=$c" "$x1,$y0=$c" \
        "$((x0 - 1)),$my=$BG" "$((x1 + 1)),$my=$BG" "$mx,$((y0 - 1))=$BG" "$mx,$((y1 + 1))=$BG"
}

# Non-background pixels of the middle of the window (rows 130 to 799, below the text overlay
# and above the decoration image).
scene_count() {
    pixels_unlike 1280 670 0 130 "$BG"
}

# A status banner grows from a dot and fades out over 1020 passes (Saved, Loaded) or 1700
# (Config), from the pass that handles its key; on a busy machine that pass may come long after
# xdotool has typed the key. The banner's passes are therefore counted from what the key itself
# does, its opening of a file (offsets.txt for "l", the temporary file of "w", tiles/conf.txt
# for "u"), in readings of the selected tile's picture logged after that opening: one at the
# key's placement (logged before or after it) and then one every 100 passes, so that the n-th
# reading after it comes at least 100 (n - 2) + 1 passes into the banner.

# The log's line of the first opening after mark $2 of a file whose name matches $1 (an extended
# regular expression); nothing while there is none.
opening_line() {
    local n
    n=$(tail -n +"$(( $2 + 1 ))" "$WATCH_LOG" | grep -n -m 1 -E -- "/$1\$" | cut -d: -f1)
    [ -n "$n" ] && echo $(( n + $2 ))
}
# How many times a file whose name ends in $1 was opened after line $2 of the log.
opened_after_line() {
    tail -n +"$(( $2 + 1 ))" "$WATCH_LOG" | grep -c -- "/$1\$"
}
opened_after_line_at_least() { [ "$(opened_after_line "$1" "$3")" -ge "$2" ]; }

# The scene's count of pixels once the window shows the same count twice in a row: the window
# may show a picture some passes older than the program's, more of them on a busy machine.
SCENE_LAST=
scene_stays() {
    local count
    snapshot "$id"
    count=$(scene_count)
    [ "$count" = "$SCENE_LAST" ] && return 0
    SCENE_LAST=$count
    return 1
}
settled_scene_count() {
    SCENE_LAST=
    eventually scene_stays || fail "the scene does not settle"
    echo "$SCENE_LAST"
}

# Presses key $1, whose banner, named $4, begins with an opening of a file matching $2, and
# checks that the banner adds pixels to the scene and is gone after its $5 passes, counted in
# readings of the selected tile's picture $3. After five readings (300 passes in, or more), the
# tool is stopped (SIGSTOP: at once, where a Pause key could come a thousand passes later on a
# busy machine) for a snapshot of what the window shows. Once the banner is over (besides the
# readings every 100 passes, the picture was read once after the key's opening, at the key's
# placement), the scene must have fewer pixels. The window may show a picture some passes older
# than the program's, older than the banner when the machine is busy: then the key is pressed
# again, which restarts the banner (these keys do again what they did).
expect_banner() {
    local key=$1 file=$2 picture=$3 name=$4 passes=$5 attempt mark at most settled
    for attempt in 1 2 3; do
        mark=$(log_mark) || exit 1
        keys_to "$id" "$key"
        eventually opening_line "$file" "$mark" >/dev/null || fail "$name: $key opened no $file"
        at=$(opening_line "$file" "$mark")
        eventually opened_after_line_at_least "$picture" 5 "$at" ||
            fail "$name: $picture was not read 5 times after the key's opening of $file"
        kill -STOP "$PID"
        snapshot "$id"
        most=$(scene_count)
        kill -CONT "$PID"
        eventually opened_after_line_at_least "$picture" $(( (passes + 99) / 100 + 2 )) "$at" ||
            fail "$name: $picture was not read $(( (passes + 99) / 100 + 2 )) times after the key"
        settled=$(settled_scene_count) || exit 1
        if [ "$most" -gt $(( settled + 100 )) ]; then
            echo "$name banner: up to $most pixels in the middle of the window, $settled after it"
            return 0
        fi
        echo "$name: $most scene pixels in the banner, $settled after it; $key again" >&2
    done
    fail "$name: no status banner seen (at most $most scene pixels, $settled after it)"
}

start_watch "$dir/tiles" "$dir"
"$dir/tavrikel" &
PID=$!
id=$(wait_window Tavrikel) || fail "no window"
wait_size "$id" 1280 900 "the window did not take the picture's size"

# --- Start: tile (1, 1), red 16 x 16, in the middle; the decoration image; no offsets file.
BG=000000
# shellcheck disable=SC2046
expect_pixels "$id" "start" $(tile_at $RED 624 655 435 466) "100,300=$BG" "10,840=$MAGENTA"
xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
# The text overlay is drawn in every pass without a key.
[ "$(pixels_unlike 300 128 1 0 "$BG")" -gt 100 ] || fail "no text overlay in the top-left corner"
expect_offsets "start" none
# With no key, the selected tile's picture is read every 100 passes.
mark=$(log_mark) || exit 1
wait_opened red.png 4 "$mark"

# --- Selection: every arrow, each wrapping at the grid's edge.
keys_to "$id" Left     # (2, 1): green, 12 x 8
# shellcheck disable=SC2046
expect_pixels "$id" "Left to tile (2, 1)" $(tile_at $GREEN 628 651 443 458)
keys_to "$id" Up       # (2, 2): odd, 15 x 15, one pixel further left and up
# shellcheck disable=SC2046
expect_pixels "$id" "Up to tile (2, 2)" $(tile_at $YELLOW 624 653 435 464)
keys_to "$id" Right    # (1, 2): blue
# shellcheck disable=SC2046
expect_pixels "$id" "Right to tile (1, 2)" $(tile_at $BLUE 624 655 435 466)
keys_to "$id" Down     # (1, 1): red
# shellcheck disable=SC2046
expect_pixels "$id" "Down to tile (1, 1)" $(tile_at $RED 624 655 435 466)

# --- Nudges: red to (2, 1); green to (2, 0) and back to the centre with "5".
keys_to "$id" 6 6 6 2 2 8 4
# shellcheck disable=SC2046
expect_pixels "$id" "nudged red tile" $(tile_at $RED 628 659 437 468)
keys_to "$id" Left 6 6
# shellcheck disable=SC2046
expect_pixels "$id" "nudged green tile" $(tile_at $GREEN 632 655 443 458)
keys_to "$id" 5
# shellcheck disable=SC2046
expect_pixels "$id" "green tile after 5" $(tile_at $GREEN 628 651 443 458)
keys_to "$id" Right
# shellcheck disable=SC2046
expect_pixels "$id" "red tile keeps its offsets" $(tile_at $RED 628 659 437 468)

# --- Alignment: BOTTOM stands the tile on the baseline, BOTTOM RIGHT puts it in the corner;
# the guide bands fade with the mode.
keys_to "$id" space
# shellcheck disable=SC2046
expect_pixels "$id" "BOTTOM" $(tile_at $RED 628 659 570 598 | sed 's/ [^ ]*,599=[^ ]*//') \
    "640,200!$BG" "200,451=$BG" "200,600!$BG"
keys_to "$id" space
expect_pixels "$id" "BOTTOM RIGHT" "1252,870=$RED" "1279,899=$RED" "1251,880=$BG" \
    "1260,869=$BG" "640,200=$BG" "200,451=$BG" "200,600=$BG"
keys_to "$id" space
# shellcheck disable=SC2046
expect_pixels "$id" "MIDDLE again" $(tile_at $RED 628 659 437 468) "640,200!$BG" "200,451!$BG"

# --- Drag: on tile (1, 2), press 10 pixels right of and 4 above the centre (offsets 20, -8),
# move to (655, 448) holding the button (25, -6), release. The tile moves at the next
# placement, without a key. Only the last mouse event of a pass counts, so each step is held
# until the window shows it. Positions are given in the window, which xdotool places on the
# screen through the window's origin at that moment.
keys_to "$id" Down
# shellcheck disable=SC2046
expect_pixels "$id" "tile (1, 2)" $(tile_at $BLUE 624 655 435 466)
xdotool mousemove --window "$id" --sync 650 446
xdotool mousedown 1
# The tile's bottom row, 450, lies just above the guide band.
expect_pixels "$id" "the drag's first pass" "664,419=$BLUE" "695,450=$BLUE" "664,450=$BLUE" "695,419=$BLUE" \
    "663,423=$BG" "696,423=$BG" "668,418=$BG"
xdotool mousemove --window "$id" --sync 655 448
# shellcheck disable=SC2046
expect_pixels "$id" "dragged tile" $(tile_at $BLUE 674 705 423 454)
xdotool mouseup 1
expect_offsets "before saving" none

# --- Background: two steps up (grey 100), one down (grey 50), one grey step per pass.
keys_to "$id" plus plus
expect_pixels "$id" "background level 2" "100,300=646464" "1200,700=646464" "680,430=$BLUE"
keys_to "$id" minus
BG=323232
# shellcheck disable=SC2046
expect_pixels "$id" "background level 1" "100,300=$BG" $(tile_at $BLUE 674 705 423 454)

# --- Save.
expect_banner w '\.offsets\.txt\.saving-[0-9]+-[0-9]+' blue.png Saved 1020
expect_offsets "after w" \
    ' 2, 1,tilefromtexture red { file "/tiles/red.png" xoffset-2 yoffset -1 }' \
    ' 0, 0,tilefromtexture green { file "/tiles/green.png" xoffset 0 yoffset  0 }' \
    ' 25,-6,tilefromtexture blue { file "/tiles/blue.png" xoffset-25 yoffset  6 }' \
    ' 0, 0,tilefromtexture odd { file "/tiles/odd.png" xoffset 0 yoffset  0 }'

# --- Edit offsets.txt by hand (blanks, a "+", a fraction, a hexadecimal number, an exponent,
# a last line without its line end) and load it.
printf ' +3 , -2.5 ,anything\r\n&H2,1E1,whatever\r\n-4,7,y\r\n0,0,z' >"$dir/offsets.txt"
cp "$dir/offsets.txt" "$dir/hand.txt"
expect_banner l 'offsets\.txt' blue.png Loaded 1020
# shellcheck disable=SC2046
expect_pixels "$id" "loaded tile (1, 2)" $(tile_at $BLUE 616 647 449 480)
cmp -s "$dir/hand.txt" "$dir/offsets.txt" || fail "loading changed offsets.txt"
keys_to "$id" Up
# shellcheck disable=SC2046
expect_pixels "$id" "loaded tile (1, 1)" $(tile_at $RED 630 661 431 462)
keys_to "$id" w
expect_offsets "after l and w" \
    ' 3,-2,tilefromtexture red { file "/tiles/red.png" xoffset-3 yoffset  2 }' \
    ' 2, 10,tilefromtexture green { file "/tiles/green.png" xoffset-2 yoffset -10 }' \
    '-4, 7,tilefromtexture blue { file "/tiles/blue.png" xoffset 4 yoffset -7 }' \
    ' 0, 0,tilefromtexture odd { file "/tiles/odd.png" xoffset 0 yoffset  0 }'

# --- A new description (3 x 1, odd-size corrections 1, 1) and "u": the tables are sized
# again and cleared, the selection (1, 1) now names the odd tile.
CONF=$'Session tile set, second version\r\nTILEDATA_START\r\n0,0,1,1\r\n3,1\r\nodd,red,blue\r\n'
printf '%s' "$CONF" >"$dir/tiles/conf.txt"
expect_banner u 'conf\.txt' odd.png Config 1700
# shellcheck disable=SC2046
expect_pixels "$id" "reloaded tile (1, 1)" $(tile_at $YELLOW 625 654 436 465)
keys_to "$id" Right
# shellcheck disable=SC2046
expect_pixels "$id" "reloaded tile (2, 1), offsets cleared" $(tile_at $RED 624 655 435 466)
keys_to "$id" w
expect_offsets "after u and w" \
    ' 0, 0,tilefromtexture odd { file "/tiles/odd.png" xoffset 0 yoffset  0 }' \
    ' 0, 0,tilefromtexture red { file "/tiles/red.png" xoffset 0 yoffset  0 }' \
    ' 0, 0,tilefromtexture blue { file "/tiles/blue.png" xoffset 0 yoffset  0 }'

# --- The selected tile's picture replaced on disk: a 100-pass placement reads it.
make_picture "$dir/tiles/new.png" 16 16 "#$CYAN"
mark=$(log_mark) || exit 1
mv "$dir/tiles/new.png" "$dir/tiles/red.png"
wait_opened red.png 1 "$mark"
# shellcheck disable=SC2046
expect_pixels "$id" "replaced picture" $(tile_at $CYAN 624 655 435 466)

# --- Esc after nudges that were not saved: the tool ends with status 0 and saves nothing; the
# saves left no other file beside offsets.txt.
keys_to "$id" 6 6
# shellcheck disable=SC2046
expect_pixels "$id" "nudged before Esc" $(tile_at $CYAN 628 659 435 466)
xdotool search --name '^Unhandled Error' >/dev/null && fail "an error box is open"
keys_to "$id" Escape
wait_exit "$PID" || { PID=; fail "still running after Esc"; }
PID=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Esc"
expect_offsets "after Esc" \
    ' 0, 0,tilefromtexture odd { file "/tiles/odd.png" xoffset 0 yoffset  0 }' \
    ' 0, 0,tilefromtexture red { file "/tiles/red.png" xoffset 0 yoffset  0 }' \
    ' 0, 0,tilefromtexture blue { file "/tiles/blue.png" xoffset 0 yoffset  0 }'
files=$(cd "$dir" && LC_ALL=C ls -A | tr '\n' ' ')
[ "$files" = "expected.txt hand.txt offsets.txt shot.ppm tavrikel tiles writetile.png " ] ||
    fail "files beside offsets.txt: $files"
echo "session: ok"
