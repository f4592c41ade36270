#!/bin/sh
# Writes the section order of moonplank's start (app/moonplank_start.order) from the functions
# its starts run under callgrind: a remote caller on standard input and output through the
# door's UART driver and through a resident FOSSIL, and the sysop's own call on a terminal, each
# shown the wall and answering n; and `moonplank -?` headless. The link lays those functions out
# together, so a start maps a few windows of the program's code rather than nearly all of it.
#   sh bench/start_order.sh build > app/moonplank_start.order
set -e
build="$(cd "${1:-build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf 'BoardName=Order\nSysopName=Sys Op\n' | "$build/doorfile" write config EXPRESS.CF0
# The first start creates the wall; the others find it, as a BBS's calls do. The caller's line
# stays up until the door has taken the n (an early end of input would be a hang-up).
for run in create uart fossil; do
  driver=0
  if [ "$run" = fossil ]; then driver=3; export GANTRY_FOSSIL=1; fi
  printf 'UserName=Order Caller\nTimeLeft=60\nAnsiFlag=1\nLocalFlag=0\nComPort=1\nCommDriver=%s\n' "$driver" |
    "$build/doorfile" write door PCEDOOR.DA0
  (printf n; sleep 2) | GANTRY_COM1=stdio GANTRY_CONSOLE=none PCEXPRESS="$scratch" \
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$scratch/$run.out" "$build/moonplank" \
    >/dev/null 2>&1
done
unset GANTRY_FOSSIL
# The sysop's own call at the console, on a pseudo-terminal that script(1) holds.
(sleep 3; printf n; sleep 2) | TERM=xterm script -qec "valgrind --tool=callgrind --demangle=no \
  --callgrind-out-file='$scratch/local.out' '$build/moonplank' -L" /dev/null >/dev/null 2>&1
GANTRY_CONSOLE=none valgrind --tool=callgrind --demangle=no --callgrind-out-file="$scratch/help.out" \
  "$build/moonplank" -? >/dev/null 2>&1
# Callgrind names each object and function once, then by number; every function that ran has
# its own fn= record under the object it is in. Keep the program's own, in the order they come.
awk -v program="$build/moonplank" '
  FNR == 1 { delete objects; delete functions }
  match($0, /^c?ob=\([0-9]+\)/) {
    id = substr($0, 1, RLENGTH); sub(/^c?ob=/, "", id)
    if (length($0) > RLENGTH) objects[id] = substr($0, RLENGTH + 2)
    if ($0 ~ /^ob=/) object = objects[id]
    next
  }
  match($0, /^c?fn=\([0-9]+\)/) {
    id = substr($0, 1, RLENGTH); sub(/^c?fn=/, "", id)
    if (length($0) > RLENGTH) functions[id] = substr($0, RLENGTH + 2)
    if ($0 ~ /^fn=/ && object == program && functions[id] !~ /^(0x|\()/ && !(functions[id] in seen)) {
      seen[functions[id]] = 1
      order[++count] = functions[id]
    }
  }
  END {
    for (i = 1; i <= count; ++i) {
      name = order[i]
      if (name ~ /\.cold$/) { sub(/\.cold$/, "", name); print ".text.unlikely." name; continue }
      # Static constructors and main are in .text.startup sections.
      if (name ~ /^_GLOBAL__sub_I_/ || name == "main") print ".text.startup." name
      else print ".text." name
      # Complete-object constructors and destructors are in the base-object ones sections.
      if (name ~ /C1E/) { base = name; sub(/C1E/, "C2E", base); print ".text." base }
      if (name ~ /D[01]E/) { base = name; sub(/D[01]E/, "D2E", base); print ".text." base }
    }
  }' "$scratch/create.out" "$scratch/uart.out" "$scratch/fossil.out" "$scratch/local.out" \
  "$scratch/help.out"
