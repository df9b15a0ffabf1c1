#!/bin/sh
# Peak memory of XML Schema validation on a 1 GB records document and the
# 100 MB throughput of `docprobe --sax --schema`, each beside Xerces-C's
# SAXCount (Debian's libxerces-c-samples) on the same file.
#
#   bench/schema_memory.sh BUILD_DIR [WORK_DIR] [GB_MB] [RUNS]
#
# BUILD_DIR holds checker/docprobe and bench/corpus_gen (a -DTESSEL_BENCH=ON
# build). WORK_DIR (default /tmp/schema_memory) receives the documents and is
# removed at the end. GB_MB is the size of the large document in MB (default
# 1024; 0 skips it), RUNS the throughput runs of which the best is kept
# (default 5; docprobe and SAXCount alternate, so that both see the same load).
# Every run is measured twice: with bench/records.xsd as it is (the record id
# an xs:ID, so the whole document's IDs must be kept to find duplicates) and
# with the id an xs:NCName (memory bounded by depth).
set -eu
build=${1:?usage: schema_memory.sh BUILD_DIR [WORK_DIR] [GB_MB] [RUNS]}
work=${2:-/tmp/schema_memory}
big=${3:-1024}
runs=${4:-5}
here=$(cd "$(dirname "$0")" && pwd)
docprobe=$build/checker/docprobe
gen=$build/bench/corpus_gen
hint='2s|<records>|<records xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="records.xsd">|'

mkdir -p "$work/id" "$work/ncname"
trap 'rm -rf "$work"' EXIT
cp "$here/records.xsd" "$work/id/records.xsd"
sed 's/type="xs:ID"/type="xs:NCName"/' "$here/records.xsd" > "$work/ncname/records.xsd"
# The schema hint is for SAXCount only; docprobe is given the schema and ignores it.
for mb in $([ "$big" -gt 0 ] && echo "$big") 100; do
    "$gen" records "$mb" "$work/plain.xml" > /dev/null
    sed "$hint" "$work/plain.xml" > "$work/id/r$mb.xml"
    rm "$work/plain.xml"
    ln "$work/id/r$mb.xml" "$work/ncname/r$mb.xml"
done

# Prints "elapsed user+sys peakKiB" of one command.
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null 2>&1 || true
    awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time"
}

[ "$big" -gt 0 ] && echo "peak RSS on the ${big} MB document (MiB), elapsed seconds"
for kind in $([ "$big" -gt 0 ] && echo id ncname); do
    dir=$work/$kind
    for run in "--stream" "--sax"; do
        set -- $(measure "$docprobe" $run --noout --schema "$dir/records.xsd" "$dir/r$big.xml")
        printf '  %-7s docprobe %-8s --schema  %8.1f MiB  %7.2f s\n' "$kind" "$run" "$(echo "$3 / 1024" | bc -l)" "$1"
    done
    set -- $(measure SAXCount -v=always -n -s -f "$dir/r$big.xml")
    printf '  %-7s SAXCount -v=always          %8.1f MiB  %7.2f s\n' "$kind" "$(echo "$3 / 1024" | bc -l)" "$1"
done

echo "100 MB throughput, best of $runs (MB/s of elapsed time; of user+system time)"
size=$(stat -c %s "$work/id/r100.xml")
for kind in id ncname; do
    dir=$work/$kind
    # Best elapsed and best cpu seconds per program, runs interleaved.
    dE=999999 dC=999999 sE=999999 sC=999999
    i=0
    while [ "$i" -lt "$runs" ]; do
        set -- $(measure "$docprobe" --sax --noout --schema "$dir/records.xsd" "$dir/r100.xml")
        dE=$(echo "if ($1 < $dE) $1 else $dE" | bc -l)
        dC=$(echo "if ($2 < $dC) $2 else $dC" | bc -l)
        set -- $(measure SAXCount -v=always -n -s -f "$dir/r100.xml")
        sE=$(echo "if ($1 < $sE) $1 else $sE" | bc -l)
        sC=$(echo "if ($2 < $sC) $2 else $sC" | bc -l)
        i=$((i + 1))
    done
    for who in docprobe SAXCount; do
        if [ "$who" = docprobe ]; then e=$dE c=$dC; else e=$sE c=$sC; fi
        printf '  %-7s %-9s %6.1f MB/s  %6.1f MB/s  (%.2f s, %.2f s cpu)\n' "$kind" "$who" \
            "$(echo "$size / 1000000 / $e" | bc -l)" "$(echo "$size / 1000000 / $c" | bc -l)" "$e" "$c"
    done
    printf '  %-7s ratio     %6.2fx      %6.2fx\n' "$kind" "$(echo "$sE / $dE" | bc -l)" "$(echo "$sC / $dC" | bc -l)"
done
