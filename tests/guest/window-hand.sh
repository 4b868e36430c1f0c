# Ondulo's window driven by hand, for the guest's scripts that run the real
# program on a private X display: sourced after scripts/lib/wait-until.sh, by
# a script that defines fail MESSAGE.
#
#     find_ondulo_window PID   waits for the program's window and finds its panel
#     click X Y                clicks the panel at (X, Y)
#     choose_item X Y N COUNT  opens the list at (X, Y), which has COUNT items, and clicks its Nth
#     open_and_close X Y       opens a list and closes it without a pick
#     type_into X Y TEXT       types TEXT into the text box at (X, Y) and presses Return
#     ports_listed -o|-i       the port names the lists show, in their order
#     position_in -o|-i NAME   the place of a name in that list, from 1

window=
ondulo_window_pid=

find_ondulo_window() {
    ondulo_window_pid=$1
    find_window() { window=$(xdotool search --onlyvisible --name '^Ondulo$' 2>/dev/null | head -n 1); [[ -n $window ]]; }
    wait_until 120 find_window || fail "no window titled Ondulo"

    # The panel's top-left corner inside the window: the frame is as wide on
    # the left as on the right and below, and the title bar takes the rest
    # of the top.
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$window")"
    border=$(((WIDTH - 200) / 2))
    panel_x=$border
    panel_y=$((HEIGHT - 320 - border))
}

click() { xdotool mousemove --window "$window" $((panel_x + $1)) $((panel_y + $2)) click 1; }

# A drop-down list opens as a window of its own, its items one under the
# other. They are picked with the pointer, as a hand does, and the pointer
# stays still while we wait: a list that opens or closes only at the next X
# event is a fault.
windows_shown() { xdotool search --onlyvisible --pid "$ondulo_window_pid" 2>/dev/null | wc -l; }
popup_open() { (($(windows_shown) > 1)); }
popup_closed() { (($(windows_shown) == 1)); }
popup_window() { xdotool search --onlyvisible --pid "$ondulo_window_pid" 2>/dev/null | grep -v -x "$window" | head -n 1; }
choose_item() {
    click "$1" "$2"
    wait_until 60 popup_open || fail "the list at ($1, $2) did not open"
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$(popup_window)")"
    # The framework's menu takes no click in the first 250 ms of its life (so
    # that the release of the click that opened it picks nothing); it has
    # been alive at least since it showed.
    sleep 0.3
    local item=$((HEIGHT / $4)) top
    top=$((Y + (HEIGHT - item * $4) / 2))
    xdotool mousemove $((X + 20)) $((top + item * ($3 - 1) + item / 2)) click 1
    wait_until 60 popup_closed || fail "the list at ($1, $2) did not close"
}
# Closed by a click on the bare panel left of it: once it has opened, every
# click before it has been handled.
open_and_close() {
    click "$1" "$2"
    wait_until 60 popup_open || fail "the list at ($1, $2) did not open"
    click 4 316
    wait_until 60 popup_closed || fail "the list at ($1, $2) did not close"
}
# A slider's text box edits on a single click, with its text selected; the
# keys go where the click put the focus, as a hand's do.
type_into() {
    click "$1" "$2"
    xdotool type --delay 50 "$3"
    xdotool key Return
}

# The writable (output list) or readable (input list) port names in the
# system's order, without the System client, as the framework lists them.
ports_listed() {
    aconnect "$1" | awk '
        /^client / { system_client = ($2 == "0:") ; next }
        !system_client && /^ +[0-9]+ '\''/ { sub(/^ +[0-9]+ '\''/, ""); sub(/ *'\'' *$/, ""); print }'
}
position_in() { ports_listed "$1" | grep -n -x -F -- "$2" | head -n 1 | cut -d: -f1; }
