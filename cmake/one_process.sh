#!/usr/bin/env bash
# Runs a test program as one process, its output passed on, and stops it only
# when no line has come for as long as one of its tests may take alone (the
# limit of its own ctest entry): a loaded machine makes the whole run long,
# which is no fault; a test that hangs is.
# usage: one_process.sh SECONDS PROGRAM [ARGUMENT...]
set -u
limit="$1"
shift
coproc TESTS { exec "$@" 2>&1; }
pid=$TESTS_PID
exec {from}<&"${TESTS[0]}"
while :; do
    IFS= read -r -t "$limit" line <&"$from"
    status=$?
    if [ "$status" -eq 0 ]; then
        printf '%s\n' "$line"
        continue
    fi
    # A child of a test that outlives the program may hold the output open:
    # the program's own end is what counts.
    if [ "$status" -gt 128 ] && kill -0 "$pid" 2>/dev/null; then
        [ -n "$line" ] && printf '%s' "$line"
        printf '\none_process.sh: no line for %s s, the test under way hangs: stopped\n' "$limit"
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        exit 1
    fi
    # The end of the output; a last line without its newline is passed on too.
    [ -n "$line" ] && printf '%s\n' "$line"
    break
done
wait "$pid"
