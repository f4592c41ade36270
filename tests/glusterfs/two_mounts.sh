#!/bin/bash
# The wall shared by two hosts over GlusterFS: one brick and a volume on an address of its own
# in a network namespace, two separate FUSE client mounts (with their default caches) standing
# in for two hosts, and the built door run on both at once, some doors killed (SIGTERM,
# SIGKILL) in the middle of their saves. Checks that no save a door reported is lost and that
# the wall is never torn.
#   tests/glusterfs/two_mounts.sh BUILD-DIR
# Needs root, /dev/fuse, ip(8) and Debian's glusterfs-server and glusterfs-client. Says so and
# exits 2 when it cannot run.
set -u

build=$(cd "${1:-build}" && pwd)
door=$build/moonplank
namespace=moonplank-gluster-$$
address=10.77.$((RANDOM % 250)).$((RANDOM % 250 + 1))
volume=moonplankwall$$
work=$(mktemp -d /tmp/moonplank-gluster.XXXXXX)
rounds=${ROUNDS:-10}
small=${SMALL_DOORS:-4}   # per mount and round: every line of the round stays on the wall
large=${LARGE_DOORS:-40}  # per mount in the load round

cannot_run() {
    echo "two_mounts: cannot run: $*" >&2
    rm -rf "$work"
    exit 2
}

[ "$(id -u)" = 0 ] || cannot_run "needs root (a network namespace, a GlusterFS server and FUSE mounts)"
[ -c /dev/fuse ] || cannot_run "no /dev/fuse"
for program in ip glusterd gluster glusterfs; do
    command -v $program >/dev/null || cannot_run "$program is not installed (apt-get install iproute2 glusterfs-server glusterfs-client)"
done
[ -x "$door" ] || cannot_run "$door is not built"
ip netns add "$namespace" 2>/dev/null || cannot_run "cannot make a network namespace"

in_namespace() { ip netns exec "$namespace" "$@"; }

cleanup() {
    in_namespace gluster --mode=script volume stop "$volume" force >/dev/null 2>&1
    in_namespace gluster --mode=script volume delete "$volume" >/dev/null 2>&1
    [ -s "$work/glusterd.pid" ] && kill "$(cat "$work/glusterd.pid")" 2>/dev/null
    sleep 1
    ip netns delete "$namespace" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/brick" "$work/host-a" "$work/host-b" "$work/doors"
in_namespace ip link set lo up
in_namespace ip addr add "$address/32" dev lo
in_namespace glusterd -p "$work/glusterd.pid" --log-file="$work/glusterd.log" || cannot_run "glusterd does not start"
for _ in $(seq 50); do in_namespace gluster --mode=script volume list >/dev/null 2>&1 && break; sleep 0.2; done
in_namespace gluster --mode=script volume create "$volume" "$address:$work/brick" force >/dev/null ||
    cannot_run "cannot create a volume"
in_namespace gluster --mode=script volume start "$volume" >/dev/null || cannot_run "cannot start the volume"

# Everything that uses the mounts runs in one shell inside the namespace: its mounts are its own.
in_namespace env DOOR="$door" WORK="$work" ADDRESS="$address" VOLUME="$volume" ROUNDS="$rounds" \
    SMALL="$small" LARGE="$large" bash -s <<'INSIDE'
set -u
for host in a b; do
    glusterfs --volfile-server="$ADDRESS" --volfile-id="$VOLUME" --log-file="$WORK/client-$host.log" \
        "$WORK/host-$host" || { echo "two_mounts: cannot mount the volume" >&2; exit 2; }
done
for _ in $(seq 50); do mountpoint -q "$WORK/host-a" && mountpoint -q "$WORK/host-b" && break; sleep 0.2; done
trap 'umount "$WORK/host-a" "$WORK/host-b" 2>/dev/null' EXIT

for i in $(seq 10); do printf 'first line %d\r\n' "$i"; done > "$WORK/host-a/MOONPLAN.DAT"

# One caller on one door: the answer and the line, then the door's end. KILL=TERM or KILL ends
# the door that many milliseconds (DELAY) after Enter instead. Writes the door's exit code.
call() {
    local host=$1 line=$2 result=$3 kill=${4:-} delay=${5:-0}
    local drop=$WORK/doors/$result.sys fifo=$WORK/doors/$result.in
    printf '2\r\n-1\r\n38400\r\nTest BBS\r\n1\r\nCaller\r\nCaller\r\n20\r\n30\r\n1\r\n1\r\n' > "$drop"
    mkfifo "$fifo"
    (cd "$WORK/host-$host" && exec env -u PCEXPRESS GANTRY_CONSOLE=none GANTRY_COM1=stdio \
        "$DOOR" -F"$drop" <"$fifo" >"$WORK/doors/$result.out" 2>"$WORK/doors/$result.err") &
    local pid=$!
    exec {keys}>"$fifo"
    sleep 1
    printf 'y%s\r' "$line" >&$keys
    if [ -n "$kill" ]; then
        sleep "$(printf '0.%03d' "$delay")"
        kill -s "$kill" "$pid" 2>/dev/null
        echo "$kill" > "$WORK/doors/$result.killed"
    fi
    wait "$pid"
    echo $? > "$WORK/doors/$result.code"
    exec {keys}>&-
}

# A door reported its save when it ended with 0 and showed no run-time error.
saved() { [ "$(cat "$WORK/doors/$1.code" 2>/dev/null)" = 0 ] && ! grep -q ERROR "$WORK/doors/$1.out"; }

# The wall as the server keeps it (either client may still show an older one for a moment).
wall=$WORK/brick/MOONPLAN.DAT

# The wall is whole: ten lines, each ended by CR LF, each one of the lines ever stored.
check_whole() {
    [ "$(tr -cd '\n' < "$wall" | wc -c)" = 10 ] || { echo "torn wall (not ten lines):"; cat -A "$wall"; return 1; }
    if grep -v -a -x -E $'(first line [0-9]+|[ab] round [0-9]+ door [0-9]+)\r' "$wall"; then
        echo "torn wall: a line above is none that was stored"
        return 1
    fi
}

# Callers who only look at the wall, on both hosts all the time: each holds the wall it opened
# for a moment, so a client that still has the name of the wall from before another host's
# rename can open that old file and read it.
viewers=()
for host in a b; do
    (cd "$WORK/host-$host" && while :; do
        { read -r -t 1 _ && sleep 0.05; } < MOONPLAN.DAT 2>/dev/null
    done) &
    viewers+=($!)
done

failures=0 lost=0 reported=0 failed=0 killed=0
for round in $(seq "$ROUNDS"); do
    rm -f "$WORK"/doors/*
    calls=()
    for n in $(seq "$SMALL"); do
        for host in a b; do
            kill= delay=0
            # From the third round on, one door in four is ended in the middle of its save.
            if [ "$round" -ge 3 ] && [ $((RANDOM % 4)) = 0 ]; then
                kill=$([ $((RANDOM % 2)) = 0 ] && echo TERM || echo KILL)
                delay=$((RANDOM % 300))
            fi
            call $host "$host round $round door $n" "$host-$n" "$kill" "$delay" &
            calls+=($!)
        done
    done
    wait "${calls[@]}"
    check_whole || failures=$((failures + 1))
    for n in $(seq "$SMALL"); do
        for host in a b; do
            if [ -e "$WORK/doors/$host-$n.killed" ]; then
                killed=$((killed + 1))
            elif saved "$host-$n"; then
                reported=$((reported + 1))
                grep -q -a -x "$host round $round door $n"$'\r' "$wall" || {
                    echo "lost: $host round $round door $n reported its save"
                    lost=$((lost + 1))
                }
            else
                failed=$((failed + 1))
                echo "failed (reported): $host round $round door $n: $(head -c 300 "$WORK/doors/$host-$n.err")"
            fi
        done
    done
done

kill "${viewers[@]}"
wait "${viewers[@]}" 2>/dev/null

# Load: many doors on each mount at once. Lines fall off the wall here; what counts is that
# every door ends, its save done or reported failed, and the wall stays whole.
rm -f "$WORK"/doors/*
for n in $(seq "$LARGE"); do
    for host in a b; do call $host "$host round 0 door $n" "$host-$n" & done
done
wait
check_whole || failures=$((failures + 1))
load_saved=0 load_failed=0
for n in $(seq "$LARGE"); do
    for host in a b; do
        if saved "$host-$n"; then
            load_saved=$((load_saved + 1))
        else
            load_failed=$((load_failed + 1))
            echo "failed (reported): $host load door $n: $(head -c 300 "$WORK/doors/$host-$n.err")"
        fi
    done
done

echo "two_mounts: $ROUNDS rounds of $SMALL doors per mount: $reported saves reported, $lost lost," \
     "$failed reported failed, $killed killed; $failures torn walls; load round of $LARGE per mount: $load_saved saved, $load_failed reported failed"
[ "$lost" = 0 ] && [ "$failures" = 0 ]
INSIDE
