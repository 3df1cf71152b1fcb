#!/bin/bash
# Runs one golden transcript:  run_golden.sh KORVEL_BINARY GOLDEN_DIR NAME
#
#   NAME.in      standard input
#   NAME.args    command-line words, one per line (absent: no words)
#   NAME.out     the expected standard output, byte for byte
#   NAME.status  the expected exit status (absent: 1)
#   NAME.mask    sed expressions, one per line, applied to both outputs
#                before comparing (times, dates)
#   NAME.files/  fixtures copied into the fresh working folder first
#   NAME.written/  files the run must leave in its working folder (same
#                relative paths), compared byte for byte
#
# With UPDATE_GOLDEN=1 the run writes NAME.out (and NAME.status when the
# status is not 1), and refreshes the files already in NAME.written/,
# instead of comparing. Read a generated file against the
# expected behaviour before committing it.
set -u

if [ $# -ne 3 ]; then
    echo "usage: $0 KORVEL_BINARY GOLDEN_DIR NAME" >&2
    exit 2
fi
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(cd "$2" && pwd)
name=$3

if [ ! -e "$dir/$name.in" ]; then
    echo "golden $name: $dir/$name.in is missing" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/golden.$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
if [ -d "$dir/$name.files" ]; then
    cp -R "$dir/$name.files/." "$work/run/"
fi

args=()
if [ -e "$dir/$name.args" ]; then
    # One word per line, kept exactly: empty lines are empty words.
    while IFS= read -r word || [ -n "$word" ]; do
        args+=("$word")
    done < "$dir/$name.args"
fi

(cd "$work/run" && exec "$binary" "${args[@]}" < "$dir/$name.in" > "$work/actual" 2> "$work/stderr")
status=$?

expected_status=1
if [ -e "$dir/$name.status" ]; then
    expected_status=$(tr -d ' \n' < "$dir/$name.status")
fi

if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
    cp "$work/actual" "$dir/$name.out"
    if [ "$status" != 1 ]; then
        echo "$status" > "$dir/$name.status"
    elif [ -e "$dir/$name.status" ]; then
        rm "$dir/$name.status"
    fi
    if [ -d "$dir/$name.written" ]; then
        (cd "$dir/$name.written" && find . -type f) | while IFS= read -r rel; do
            if [ -e "$work/run/$rel" ]; then cp "$work/run/$rel" "$dir/$name.written/$rel"; fi
        done
    fi
    echo "golden $name: wrote $name.out (exit status $status); check it by hand before committing"
    exit 0
fi

if [ ! -e "$dir/$name.out" ]; then
    echo "golden $name: $name.out is missing (generate it with UPDATE_GOLDEN=1)" >&2
    exit 1
fi

cp "$dir/$name.out" "$work/expected"
if [ -e "$dir/$name.mask" ]; then
    sedargs=()
    while IFS= read -r expr || [ -n "$expr" ]; do
        [ -n "$expr" ] && sedargs+=(-e "$expr")
    done < "$dir/$name.mask"
    if [ ${#sedargs[@]} -gt 0 ]; then
        sed "${sedargs[@]}" "$work/actual" > "$work/actual.masked" && mv "$work/actual.masked" "$work/actual"
        sed "${sedargs[@]}" "$work/expected" > "$work/expected.masked" && mv "$work/expected.masked" "$work/expected"
    fi
fi

failed=0
if ! cmp -s "$work/expected" "$work/actual"; then
    echo "golden $name: standard output differs (- expected, + actual):"
    diff -u --label expected --label actual "$work/expected" "$work/actual" | head -n 200
    failed=1
fi
if [ -d "$dir/$name.written" ]; then
    while IFS= read -r rel; do
        if [ ! -e "$work/run/$rel" ]; then
            echo "golden $name: the run did not write ${rel#./}"
            failed=1
        elif ! cmp -s "$dir/$name.written/$rel" "$work/run/$rel"; then
            echo "golden $name: the written file ${rel#./} differs (- expected, + actual):"
            diff -u --label expected --label actual "$dir/$name.written/$rel" "$work/run/$rel" | head -n 200
            failed=1
        fi
    done < <(cd "$dir/$name.written" && find . -type f | sort)
fi
if [ "$status" != "$expected_status" ]; then
    echo "golden $name: exit status $status, expected $expected_status"
    failed=1
fi
if [ $failed = 1 ] && [ -s "$work/stderr" ]; then
    echo "golden $name: standard error was:"
    head -n 40 "$work/stderr"
fi
exit $failed
