# wait_until SECONDS COMMAND [ARGS...]: runs the command every tenth of a
# second until it succeeds (returns 0) or the time is up (returns 1).
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}
