#!/bin/sh
# Whole-process timings of several commands run alternately (one run of each
# in turn, RUNS rounds), so that on a shared machine every command meets the
# same load; prints per command the best wall time, the best cpu time
# (user + system, the steadier figure under load), the best user time and the
# largest peak resident set, with the load average before and after.
#
#   bench/cpu_pairs.sh RUNS 'LABEL=COMMAND' ...
#
# COMMAND is run by sh with its standard output and error sent to /dev/null;
# a command that exits non-zero is marked "(failed)" (so a validator's
# verdict shows). Needs GNU time (/usr/bin/time).
set -eu
runs=${1:?usage: cpu_pairs.sh RUNS 'LABEL=COMMAND' ...}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
r=1
while [ "$r" -le "$runs" ]; do
    i=0
    for pair in "$@"; do
        i=$((i + 1))
        cmd=${pair#*=}
        if ! /usr/bin/time -f '%e %U %S %M' -o "$work/t" sh -c "$cmd" > /dev/null 2>&1; then
            touch "$work/failed.$i"
        fi
        tail -n 1 "$work/t" >> "$work/runs.$i"
    done
    r=$((r + 1))
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %8s %8s %8s %10s\n' command wall cpu user 'peak RSS'
i=0
for pair in "$@"; do
    i=$((i + 1))
    label=${pair%%=*}
    note=""
    [ -e "$work/failed.$i" ] && note=" (failed)"
    awk -v label="$label" -v note="$note" '
        NR == 1 || $1 < w { w = $1 }
        NR == 1 || $2 + $3 < c { c = $2 + $3 }
        NR == 1 || $2 < u { u = $2 }
        $4 > m { m = $4 }
        END { printf "%-28s %7.2fs %7.2fs %7.2fs %7.0f MiB%s\n", label, w, c, u, m / 1024, note }
    ' "$work/runs.$i"
done
