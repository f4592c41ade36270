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
# The caller's line as a BBS hands it over, a descriptor (here a raw pseudo-terminal), so the
# line setting's parsing of fd:N is in the order too.
printf 'UserName=Order Caller\nTimeLeft=60\nAnsiFlag=1\nLocalFlag=0\nComPort=1\nCommDriver=0\n' |
  "$build/doorfile" write door PCEDOOR.DA0
(sleep 3; printf n; sleep 2) | script -qec "stty raw -echo; GANTRY_COM1=fd:0 GANTRY_CONSOLE=none \
  PCEXPRESS='$scratch' valgrind --tool=callgrind --demangle=no --callgrind-out-file='$scratch/fd.out' \
  '$build/moonplank'" /dev/null >/dev/null 2>&1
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
      if (name ~ /\.cold$/) { sub(/\.cold$/, "", name); print ".text.unlikely." name; ran[name] = 1; continue }
      cold[++colds] = name
      # Static constructors and main are in .text.startup sections.
      if (name ~ /^_GLOBAL__sub_I_/ || name == "main") print ".text.startup." name
      else print ".text." name
      # Complete-object constructors and destructors are in the base-object ones sections.
      if (name ~ /C1E/) { base = name; sub(/C1E/, "C2E", base); print ".text." base }
      if (name ~ /D[01]E/) { base = name; sub(/D[01]E/, "D2E", base); print ".text." base }
    }
    # The cold parts of those functions next (error paths, and the landing pads the unwinding
    # at the end runs), rather than among the rest of the code.
    for (i = 1; i <= colds; ++i) if (!(cold[i] in ran)) print ".text.unlikely." cold[i]
  }' "$scratch/fd.out" "$scratch/uart.out" "$scratch/create.out" "$scratch/fossil.out" "$scratch/local.out" \
  "$scratch/help.out"
# Then all other code: first the sections of code built without a section per function (the C
# start-up files, whose _start runs first, then the archives' code), then the rest of the
# functions. gold puts sections the file does not name ahead of those it names: named all, the
# start's functions come first, on the pages of the program's first window with its PLT.
echo .text
echo '.text.*'
# Read-only data the same way: the prime sizes libstdc++'s hash tables take (each start fills
# some), then the data of every section per object (the program's own, with its strings), then
# the archives' unnamed data, which the start does not read: what it reads fills one window.
echo .rodata._ZZNKSt8__detail20_Prime_rehash_policy11_M_next_bktEmE10__fast_bkt
echo .rodata._ZNSt8__detail12__prime_listE
echo '.rodata.*'
echo .rodata
