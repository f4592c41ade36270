#!/bin/sh
# The guest services and the door kit's libraries link nothing of the machine: no symbol one of
# them leaves undefined may be one that libmachine.a defines. The machine is reached through
# the board it plugs in (platform/cpu/board.h). Usage: board_split_check.sh BUILD-DIR LIB...
set -eu
dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -g --defined-only "$dir/libmachine.a" | awk 'NF == 3 { print $3 }' | sort -u >"$work/machine"
[ -s "$work/machine" ] || { echo "libmachine.a defines nothing: not built?"; exit 1; }
status=0
for lib in "$@"; do
    nm -g --undefined-only "$dir/lib$lib.a" | awk 'NF == 2 { print $2 }' | sort -u >"$work/used"
    comm -12 "$work/used" "$work/machine" >"$work/reached"
    if [ -s "$work/reached" ]; then
        echo "lib$lib.a calls into the machine past the board:"
        c++filt <"$work/reached" | sed 's/^/    /'
        status=1
    fi
done
exit $status
