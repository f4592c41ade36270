#!/bin/sh
# Runs the tests of a build directory for `make test` and `make sanitize`: one short line per
# finished test (its number, its result, its name), the output of a failed test in full, and
# ctest's summary ending in a line "N passed, N failed". ctest's own log of the run, with each
# test's time, stays in BUILD/Testing/Temporary/LastTest.log.
# usage: tests/run_ctest.sh BUILD JOBS [more ctest arguments]
set -u
build=$1
jobs=$2
shift 2
# The faketime wrapper names its semaphore and shared memory after its process id and creates
# them exclusively: those of a wrapper killed in an earlier run make a later wrapper with the
# same id fail ("sem_open: File exists"). Clear the ones whose process is gone.
for f in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
    [ -e "$f" ] || continue
    pid=${f##*_}
    kill -0 "$pid" 2>/dev/null || rm -f "$f"
done
status_file=$(mktemp)
{
    ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
    echo $? >"$status_file"
} 2>&1 | awk '
/^ *Start +[0-9]+: / { next }
/^Internal ctest changing into directory/ { next }
/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
    progress = $1
    rest = $0
    sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", rest)
    sub(/ +[0-9.]+ sec$/, "", rest)
    if (match(rest, /[ .]+(\*\*\*)?[A-Z][A-Za-z :]*$/)) {
        status = substr(rest, RSTART)
        name = substr(rest, 1, RSTART - 1)
        sub(/^[ .*]+/, "", status)
    } else {
        status = "?"
        name = rest
    }
    sub(/  # GetParam\(\) = .*$/, "", name)
    if (status == "Passed") status = "ok"
    else status = toupper(status)
    printf "%7s %-7s %s\n", progress, status, name
    next
}
/tests passed, [0-9]+ tests? failed out of [0-9]+/ {
    print
    failed = $0
    sub(/^.*tests passed, /, "", failed)
    total = failed
    sub(/ .*$/, "", failed)
    sub(/^.* out of /, "", total)
    summary = (total - failed) " passed, " failed " failed"
    next
}
{ print }
END { if (summary != "") { print ""; print summary } }
'
status=$(cat "$status_file" 2>/dev/null)
rm -f "$status_file"
exit "${status:-1}"
