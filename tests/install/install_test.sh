#!/usr/bin/env bash
# Installs the build into a scratch prefix, then checks what a user gets:
# the installed programs run, the manual pages are clean roff and name every
# option of the usage texts, and the C and C++ examples build and run against
# the installed library through pkg-config and through find_package.
#   install_test.sh BUILD_DIR SOURCE_DIR [EXTRA_FLAGS]
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
extra=${3:-}
scratch=$(mktemp -d /tmp/tessel-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

"$prefix/bin/docprobe" --version 2>"$scratch/version" >/dev/null || true
grep -q "using tessel version" "$scratch/version" || fail "installed docprobe --version: $(cat "$scratch/version")"

# The manual pages: clean under groff's warnings, and every option the
# usage texts list is in them (roff writes '-' as '\-').
for page in docprobe idmapper; do
    file=$prefix/share/man/man1/$page.1
    [ -f "$file" ] || fail "no manual page $file"
    if command -v groff >/dev/null; then
        out=$(groff -ww -z -man -t "$file" 2>&1) || fail "groff failed on $page.1"
        [ -z "$out" ] || fail "groff warnings on $page.1: $out"
    fi
done
"$prefix/bin/docprobe" >"$scratch/usage" 2>&1 || true
"$prefix/bin/idmapper" >"$scratch/iusage" 2>&1 || true
check_options() {
    local usage=$1 page=$2
    for opt in $(grep -o -- '--[A-Za-z0-9-]*' "$usage" | sort -u); do
        roff=$(printf '%s' "$opt" | sed 's/-/\\\\-/g')
        grep -q -- "$roff" "$page" || fail "option $opt of the usage text is missing from $(basename "$page")"
    done
}
check_options "$scratch/usage" "$prefix/share/man/man1/docprobe.1"
check_options "$scratch/iusage" "$prefix/share/man/man1/idmapper.1"
[ -f "$prefix/share/bash-completion/completions/docprobe" ] || fail "no bash completion"
[ -f "$prefix/share/zsh/site-functions/_docprobe" ] || fail "no zsh completion"

# The C example through pkg-config.
if command -v pkg-config >/dev/null && command -v cc >/dev/null; then
    flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs tessel) ||
        fail "pkg-config does not know tessel"
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Werror $extra -o "$scratch/walk_c" "$src/examples/c/walk.c" $flags ||
        fail "the C example does not build"
    (cd "$src/examples" && "$scratch/walk_c" book.xml >"$scratch/c.out") || fail "the C example failed"
    grep -q "^valid: yes" "$scratch/c.out" || fail "the C example: $(head -3 "$scratch/c.out")"
    # The plug-ins (validation, XInclude) are in a plain static link.
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Werror $extra -o "$scratch/plugins" "$src/tests/install/plugins.c" $flags ||
        fail "the plug-in check does not build"
    printf 'included text' >"$scratch/inc.txt"
    printf '<a xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include href="inc.txt" parse="text"/></a>' \
        >"$scratch/including.xml"
    "$scratch/plugins" "$scratch/including.xml" >"$scratch/plugins.out" || fail "the plug-in check failed"
    printf 'html saved as: html\nvalid document: valid\ninvalid document: invalid\nincluded: included text\n' |
        diff - "$scratch/plugins.out" >&2 || fail "the plug-ins are missing from a static link"
else
    echo "pkg-config or cc missing: the C example is not built"
fi

# The C++ example through the CMake package.
cmake -S "$src/examples/cpp" -B "$scratch/cpp" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$extra" >/dev/null || fail "find_package(tessel) failed"
cmake --build "$scratch/cpp" >/dev/null || fail "the C++ example does not build"
(cd "$src/examples" && "$scratch/cpp/walk" book.xml >"$scratch/cpp.out") || fail "the C++ example failed"
tail -1 "$scratch/cpp.out" | grep -q "^valid$" || fail "the C++ example: $(tail -2 "$scratch/cpp.out")"
# The .deb holds the same tree; unpacked into an empty root its programs run.
if command -v cpack >/dev/null && command -v dpkg >/dev/null; then
    (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/deb" >/dev/null) ||
        fail "cpack could not make the .deb"
    deb=$(ls "$scratch"/deb/*.deb)
    listing=$(dpkg -c "$deb")
    for want in usr/bin/docprobe usr/bin/idmapper usr/share/man/man1/docprobe.1 \
                usr/include/tessel/parser.h usr/lib/libtessel.a usr/lib/pkgconfig/tessel.pc; do
        grep -q "\./$want\$" <<<"$listing" || fail "the .deb lacks $want"
    done
    dpkg -x "$deb" "$scratch/root"
    "$scratch/root/usr/bin/docprobe" --noout "$src/examples/book.xml" || fail "docprobe from the .deb"
fi
echo "install check passed"
