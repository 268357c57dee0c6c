# The X11 message box, shown from a second thread by a small program (show_box), answered
# with keys, clicks and the close button; and without a display at all.
source "$(dirname "$0")/lib.sh"

SHOW=$HELPERS/show_box
ERROR_TITLE="Unhandled Error #258"
ERROR_TEXT=$'Line: 439 (in main module)\nInvalid handle\nContinue?'
CRITICAL_TITLE="Critical Error #1"
CRITICAL_TEXT="Out of memory"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrikel-box-XXXXXX")
# Taken in this run's own folder (runs may go side by side), then put in place whole.
SHOT=$WORK/message_box.png
BOX_PID= FIRST_PID= COVER_PID= WM_PID=
cleanup() {
    [ -n "$FIRST_PID" ] && kill -CONT "$FIRST_PID" 2>/dev/null
    end_processes "$BOX_PID" "$FIRST_PID" "$COVER_PID" "$WM_PID"
    rm -rf "$WORK"
}
trap cleanup EXIT

# The box's own picture (in $SHOT) is drawn: more than two colours, and text in its text area
# (more than one colour where the three lines are drawn).
box_drawn() {
    window_shot "$BOX_ID" "$SHOT" &&
        [ "$(identify -format '%k' "$SHOT")" -ge 3 ] &&
        [ "$(convert "$SHOT" -crop "$(( BOX_W - 32 ))x36+16+16" +repage -format '%k' info:)" -ge 2 ]
}

# Shows a box (title, text, yes_no|ok) in the background and waits until it is drawn; sets
# BOX_ID, and BOX_W, BOX_H and the button places (BUTTON_<label>="x y w h") from what show_box
# prints.
start_box() {
    "$SHOW" "$1" "$2" "$3" >"$WORK/answer" 2>"$WORK/layout" &
    BOX_PID=$!
    BOX_ID=$(wait_window "$1") || fail "no window titled '$1'"
    read -r _ BOX_W BOX_H < <(grep '^size ' "$WORK/layout")
    BUTTON_Yes=$(awk '$2 == "Yes" {print $3, $4, $5, $6}' "$WORK/layout")
    BUTTON_No=$(awk '$2 == "No" {print $3, $4, $5, $6}' "$WORK/layout")
    BUTTON_OK=$(awk '$2 == "OK" {print $3, $4, $5, $6}' "$WORK/layout")
    [ -n "$BOX_W" ] || fail "show_box printed no layout"
    eventually box_drawn || fail "the box '$1' is not drawn"
}

# Waits for the box's program to end and checks its answer.
expect_answer() {
    wait_exit "$BOX_PID" || {
        BOX_PID=
        fail "the box is still open (line ${BASH_LINENO[0]}; the focus on $(xdotool getwindowfocus 2>&1), the box $BOX_ID); expected '$1'"
    }
    BOX_PID=
    [ "$EXIT_STATUS" = 0 ] || fail "show_box ended with status $EXIT_STATUS"
    [ "$(cat "$WORK/answer")" = "$1" ] || fail "answer '$(cat "$WORK/answer")', expected '$1'"
}

# The colour inside a button, left of its label ("x y w h" in window coordinates), in the box's
# own picture: nothing once the box has gone.
own_face() {
    local bx by bw bh
    read -r bx by bw bh <<<"$1"
    window_shot "$BOX_ID" "$WORK/face.ppm" &&
        convert "$WORK/face.ppm" -crop "1x1+$(( bx + 3 ))+$(( by + bh / 2 ))" -depth 8 txt:- |
            sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p'
}
face_is() { [ "$(own_face "$1")" = "$2" ]; }
face_is_not() { local face; face=$(own_face "$1"); [ -n "$face" ] && [ "$face" != "$2" ]; }

# The box is still waiting after $1: it still answers the mouse. A press on button $2 makes it
# look pressed; moved off the button, it looks raised again and the release there answers
# nothing (the press leaves the keyboard focus on that button).
expect_open() {
    local bx by bw bh raised
    read -r bx by bw bh <<<"$2"
    raised=$(own_face "$2")
    [ -n "$raised" ] || fail "the box cannot be read after $1 (answer '$(cat "$WORK/answer")'; $(box_state))"
    xdotool mousemove --window "$BOX_ID" $(( bx + bw / 2 )) $(( by + bh / 2 )) mousedown 1
    eventually face_is_not "$2" "$raised" || fail "the box did not answer a press after $1 (face $raised before it, $(own_face "$2") now; answer '$(cat "$WORK/answer")'; $(box_state))"
    xdotool mousemove --window "$BOX_ID" 20 10
    eventually face_is "$2" "$raised" || fail "after $1: the button still looks pressed off it"
    xdotool mouseup 1
}

keys() { keys_to "$BOX_ID" "$@"; }

# What a failure tells of the box: the focus, the window under the pointer, the topmost windows.
box_state() {
    local under
    under=$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p')
    printf 'box %s, focus %s, under the pointer %s, topmost first: %s' "$(printf '0x%x' "$BOX_ID")" \
        "$(printf '0x%x' "$(xdotool getwindowfocus 2>/dev/null || echo 0)")" "$(printf '0x%x' "${under:-0}")" \
        "$(xwininfo -root -children 2>/dev/null | grep -E '^ +0x' | head -n 4 | awk '{print $1, $(NF-1)}' | tr '\n' ';')"
}

# The screen colour inside a button, left of its label ("x y w h" in window coordinates).
button_face() {
    local bx by bw bh ox oy
    read -r bx by bw bh <<<"$1"
    read -r ox oy < <(window_origin "$BOX_ID")
    screen_pixel $(( ox + bx + 3 )) $(( oy + by + bh / 2 ))
}

# 1. The error dialog: title, size, place, focus, pixels; Enter answers the default, Yes.
start_box "$ERROR_TITLE" "$ERROR_TEXT" yes_no
xwininfo -id "$BOX_ID" | grep -q 'Map State: IsViewable' || fail "the box is not mapped"
read -r W H < <(window_size "$BOX_ID")
[ "$W $H" = "$BOX_W $BOX_H" ] || fail "window is ${W}x${H}, the layout says ${BOX_W}x${BOX_H}"
# Wide enough for "Line: 439 (in main module)" and two buttons, but a small box.
[ "$W" -ge 150 ] && [ "$W" -le 600 ] && [ "$H" -ge 60 ] && [ "$H" -le 300 ] || fail "odd size ${W}x${H}"
read -r X Y < <(window_origin "$BOX_ID")
[ "$X $Y" = "$(( (1600 - W) / 2 )) $(( (1200 - H) / 2 ))" ] || fail "not centred: at $X,$Y for ${W}x${H}"
xprop -id "$BOX_ID" _NET_WM_NAME | grep -qF "\"$ERROR_TITLE\"" || fail "_NET_WM_NAME not set"
xprop -id "$BOX_ID" _NET_WM_STATE | grep -q '_NET_WM_STATE_ABOVE' || fail "not asked to stay above"
xprop -id "$BOX_ID" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' || fail "not a dialog"
# The box takes the keyboard focus by itself (there is no window manager to give it).
has_focus() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
eventually has_focus "$BOX_ID" || fail "the box did not take the focus"
# start_box has seen it drawn, with text, in $SHOT.
keys Return
expect_answer yes

# 2. Keys, one box each: letters in either case, Tab and Shift+Tab, Space, the keypad's Enter.
for case in "n:no" "shift+y:yes" "shift+n:no" "y:yes" "Tab Return:no" "Tab Tab space:yes" "shift+Tab KP_Enter:no"; do
    start_box "$ERROR_TITLE" "$ERROR_TEXT" yes_no
    keys ${case%%:*}
    expect_answer "${case##*:}"
done

# 3. Escape and the close button do not answer a Yes/No box; the user must choose.
start_box "$ERROR_TITLE" "$ERROR_TEXT" yes_no
"$HELPERS/send_wm_delete" "$BOX_ID" || fail "send_wm_delete failed"
expect_open "WM_DELETE_WINDOW" "$BUTTON_Yes"
keys Escape
expect_open "Escape" "$BUTTON_Yes"
keys Return
expect_answer yes

# 4. The mouse: a pressed button looks pressed; released elsewhere it does nothing; a click
#    on No answers No.
start_box "$ERROR_TITLE" "$ERROR_TEXT" yes_no
read -r nx ny nw nh <<<"$BUTTON_No"
raised=$(button_face "$BUTTON_No")
xdotool mousemove --window "$BOX_ID" $(( nx + nw / 2 )) $(( ny + nh / 2 )) mousedown 1
pressed() { [ "$(button_face "$BUTTON_No")" != "$raised" ]; }
eventually pressed || fail "the pressed No button looks the same ($raised)"
xdotool mousemove --window "$BOX_ID" 20 10
raised_again() { [ "$(button_face "$BUTTON_No")" = "$raised" ]; }
eventually raised_again || fail "the No button still looks pressed with the pointer off it"
xdotool mouseup 1
expect_open "a press on No released beside it" "$BUTTON_No"
xdotool mousemove --window "$BOX_ID" $(( nx + nw / 2 )) $(( ny + nh / 2 )) click 1
expect_answer no

# 5. A box stays on top: a window mapped over it is put under it again.
start_box "$ERROR_TITLE" "$ERROR_TEXT" yes_no
face=$(button_face "$BUTTON_Yes")
xmessage -geometry 1600x1200+0+0 -bg black -fg black "cover" 2>/dev/null &
COVER_PID=$!
cover=$(wait_window xmessage) || fail "no covering window"
# The root's children, topmost first: the box above the cover, once the cover is shown.
box_on_top() {
    xwininfo -id "$cover" | grep -q 'Map State: IsViewable' &&
        xwininfo -root -children | grep -E "^ +($(printf '0x%x' "$BOX_ID")|$(printf '0x%x' "$cover")) " | head -n 1 |
            grep -q "^ *$(printf '0x%x' "$BOX_ID") "
}
eventually box_on_top || fail "the box stayed under the cover: $(xwininfo -root -children | grep -E '^ +0x' | head -n 3)"
[ "$(button_face "$BUTTON_Yes")" = "$face" ] || fail "the box stayed covered ($(button_face "$BUTTON_Yes") instead of $face)"
keys n
expect_answer no
end_processes "$COVER_PID"
COVER_PID=

# 6. Two boxes at once (the start-up alert and an error, say) settle down instead of raising
#    themselves over each other for ever, and both can be answered.
"$SHOW" "Alert" "first box" ok >"$WORK/first" 2>/dev/null &
FIRST_PID=$!
wait_window "Alert" >/dev/null || fail "no Alert box"
start_box "$ERROR_TITLE" "$ERROR_TEXT" yes_no
# A raise contest keeps both busy for ever; settled boxes come to rest: neither spends more than
# a clock tick (1/100 s) in half a second.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
both_idle() {
    local a0 b0
    a0=$(ticks "$FIRST_PID") b0=$(ticks "$BOX_PID")
    sleep 0.5
    [ $(( $(ticks "$FIRST_PID") - a0 + $(ticks "$BOX_PID") - b0 )) -le 1 ]
}
eventually both_idle || fail "the two boxes keep raising themselves"
# With the keyboard on the error box, the user gives it to the Alert box: the error box must
# leave it there, not take it back (keys typed meanwhile would go to either box). The error box,
# given the keyboard, comes on top of the Alert box (which may have won the top while the two
# came up: both are idle while one waits to look again). The Alert box is then held stopped, so
# that only the error box can move the focus; a press on its No button, released beside it,
# shows that it has dealt with the focus change before.
ALERT_ID=$(wait_window "Alert") || fail "the Alert box went away"
xdotool windowfocus --sync "$BOX_ID" || fail "cannot give the error box the focus"
# Whether window $1 lies above window $2 (the root's children are listed topmost first).
above() {
    xwininfo -root -children | grep -E "^ +($(printf '0x%x' "$1")|$(printf '0x%x' "$2")) " | head -n 1 |
        grep -q "^ *$(printf '0x%x' "$1") "
}
error_box_leads() { has_focus "$BOX_ID" && above "$BOX_ID" "$ALERT_ID"; }
eventually error_box_leads ||
    fail "the error box, given the keyboard, is not on top of the Alert box (focus: $(xdotool getwindowfocus 2>&1))"
kill -STOP "$FIRST_PID"
xdotool windowfocus --sync "$ALERT_ID" || fail "cannot give the Alert box the focus"
expect_open "the focus given to the other box" "$BUTTON_No"
[ "$(xdotool getwindowfocus 2>&1)" = "$ALERT_ID" ] ||
    fail "the error box took the keyboard from the box the user gave it to (focus: $(xdotool getwindowfocus 2>&1))"
kill -CONT "$FIRST_PID"
# The Alert box answered, the error box takes the keyboard back.
keys_to "$ALERT_ID" Return
wait_exit "$FIRST_PID" || { FIRST_PID=; fail "the Alert box is still open"; }
FIRST_PID=
[ "$EXIT_STATUS $(cat "$WORK/first")" = "0 ok" ] || fail "the Alert box: status $EXIT_STATUS, '$(cat "$WORK/first")'"
eventually has_focus "$BOX_ID" || fail "the error box did not take the keyboard back once the other box had gone"
xdotool key y
expect_answer yes

# 7. An OK box: Enter, Escape, the close button and a click all answer OK; Y and N do not.
start_box "$CRITICAL_TITLE" "$CRITICAL_TEXT" ok
[ -n "$BUTTON_OK" ] && [ -z "$BUTTON_Yes$BUTTON_No" ] || fail "an OK box has other buttons"
keys y n
expect_open "Y and N in an OK box" "$BUTTON_OK"
keys Return
expect_answer ok
start_box "$CRITICAL_TITLE" "$CRITICAL_TEXT" ok
keys Escape
expect_answer ok
start_box "$CRITICAL_TITLE" "$CRITICAL_TEXT" ok
"$HELPERS/send_wm_delete" "$BOX_ID" || fail "send_wm_delete failed"
expect_answer ok
start_box "$CRITICAL_TITLE" "$CRITICAL_TEXT" ok
read -r ox oy ow oh <<<"$BUTTON_OK"
xdotool mousemove --window "$BOX_ID" $(( ox + ow / 2 )) $(( oy + oh / 2 )) click 1
expect_answer ok

# 8. Under a real window manager (openbox): the box is framed, keeps its size, is wide enough
#    for the title bar to hold its whole title, and still answers. The framed box is saved for
#    a look by eye.
if command -v openbox >/dev/null 2>&1; then
    start_openbox "$WORK/openbox.log"
    start_box "Unhandled Error #76" $'Line: 7 (in main module)\nPath not found\nContinue?' yes_no
    framed() { xprop -id "$BOX_ID" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
    eventually framed || fail "openbox did not frame the box: $(cat "$WORK/openbox.log")"
    read -r W H < <(window_size "$BOX_ID")
    [ "$W $H" = "$BOX_W $BOX_H" ] || fail "under openbox the box is ${W}x${H}, not ${BOX_W}x${BOX_H}"
    [ "$W" -gt 202 ] || fail "the box is only $W pixels wide: openbox cuts the title"
    # The picture for the eye, once openbox has drawn the title bar (its title in more than one
    # colour).
    read -r ox oy < <(window_origin "$BOX_ID")
    read -r _ _ frame_top _ < <(xprop -id "$BOX_ID" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    title_drawn() {
        [ "$(screen_shot "$ox" $(( oy - frame_top )) "$W" "$frame_top" | convert ppm:- -format '%k' info: 2>/dev/null)" -ge 2 ]
    }
    eventually title_drawn || fail "openbox did not draw the title bar"
    screen_shot | convert ppm:- -crop "$(( W + 40 ))x$(( H + 60 ))+$(( ox - 20 ))+$(( oy - 40 ))" +repage \
        "$HELPERS/message_box_openbox.png" 2>/dev/null
    keys Return
    expect_answer yes
    end_processes "$WM_PID"
    WM_PID=
fi

# 9. No display: the box is not shown and the call returns at once.
answer=$(env -u DISPLAY timeout "$PATIENCE" "$SHOW" "$ERROR_TITLE" "$ERROR_TEXT" yes_no 2>/dev/null)
status=$?
[ "$status" = 0 ] || fail "show_box without a display ended with status $status"
[ "$answer" = not_shown ] || fail "without a display the answer was '$answer'"

cp "$SHOT" "$HELPERS/message_box.png.$$" && mv -f "$HELPERS/message_box.png.$$" "$HELPERS/message_box.png"
echo "PASS: message box (screenshot $HELPERS/message_box.png)"
