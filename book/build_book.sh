#!/bin/bash
# Builds Korvel's opening book from a PGN file with Korvel's own options, so
# the book always matches the reader and writer of the binary that uses it:
#
#   build_book.sh KORVEL_BINARY PGN_FILE BOOK_FILE [PLIES]
#
# makebook creates a book holding 1. e4, buildpgn then adds the first PLIES
# plies (default 16) of every game. The build fails, naming the game, when
# the reader did not play a game through to its end (an illegal, ambiguous
# or misspelt move is skipped by the reader, so its game comes up short),
# and when the book's size disagrees with the number of moves added.
# The book is written to a scratch folder first and moved into place only
# when every check passed.
set -u

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
    echo "usage: $0 KORVEL_BINARY PGN_FILE BOOK_FILE [PLIES]" >&2
    exit 2
fi
korvel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pgn=$2
book=$3
plies=${4:-16}

fail() {
    echo "build_book: $*" >&2
    exit 1
}

[ -x "$korvel" ] || fail "$1 is not an executable"
[ -r "$pgn" ] || fail "$pgn is not readable"
mkdir -p "$(dirname "$book")" || fail "cannot create the folder of $book"

work=$(mktemp -d "$(dirname "$book")/.book.XXXXXX") || fail "cannot create a scratch folder"
trap 'rm -rf "$work"' EXIT
# Short names inside the scratch folder keep within Korvel's file-name limits.
cp "$pgn" "$work/games.pgn" || fail "cannot copy $pgn"

# Korvel ends every run with status 1; anything else is a crash.
(cd "$work" && "$korvel" bookfile book.kvb makebook > makebook.log 2>&1)
status=$?
[ $status -eq 1 ] || fail "makebook ended with status $status: $(cat "$work/makebook.log")"
grep -q "The book file was created." "$work/makebook.log" || fail "makebook: $(cat "$work/makebook.log")"

(cd "$work" && "$korvel" bookfile book.kvb buildpgn games.pgn "$plies" > buildpgn.log 2>&1)
status=$?
[ $status -eq 1 ] || fail "buildpgn ended with status $status: $(tail -5 "$work/buildpgn.log")"

# The games as the file writes them: the Event name and the number of move
# words in the movetext (tags, brace comments, move numbers and results
# left out). Each game ends at a result token.
awk '
    function flush() { if (inGame) { print moves "\t" name; inGame = 0 } }
    BEGIN { comment = 0 }
    {
        line = $0
        if (comment) {
            if (index(line, "}") == 0) next
            line = substr(line, index(line, "}") + 1); comment = 0
        }
        while (index(line, "{") > 0) {
            start = index(line, "{")
            rest = substr(line, start + 1)
            if (index(rest, "}") == 0) { line = substr(line, 1, start - 1); comment = 1; break }
            line = substr(line, 1, start - 1) " " substr(rest, index(rest, "}") + 1)
        }
        if (line ~ /^[ \t]*\[/) {
            if (line ~ /^[ \t]*\[Event "/) {
                name = line; sub(/^[ \t]*\[Event "/, "", name); sub(/".*$/, "", name)
            }
            next
        }
        n = split(line, words, /[ \t\r]+/)
        for (i = 1; i <= n; i++) {
            w = words[i]
            if (w == "") continue
            if (w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*") {
                if (!inGame) { inGame = 1; moves = 0 }
                flush(); name = ""; continue
            }
            if (w ~ /^[0-9]+\.+$/) continue
            if (!inGame) { inGame = 1; moves = 0 }
            moves++
        }
    }
    END { flush() }
' "$pgn" > "$work/expected" || fail "cannot read $pgn"

games=$(wc -l < "$work/expected")
[ "$games" -gt 0 ] || fail "$pgn holds no games"
grep -o 'Game #[0-9]*/[0-9]* contains [0-9]* moves' "$work/buildpgn.log" |
    sed 's/Game #\([0-9]*\)\/\([0-9]*\) contains \([0-9]*\) moves/\1 \2 \3/' > "$work/read"
read_games=$(wc -l < "$work/read")
[ "$read_games" -eq "$games" ] ||
    fail "$pgn holds $games games but Korvel read $read_games: $(tail -3 "$work/buildpgn.log")"

bad=0
number=0
while IFS=$'\t' read -r words name <&3 && read -r game total got <&4; do
    number=$((number + 1))
    if [ "$total" -ne "$games" ]; then
        echo "build_book: Korvel counted $total games in $pgn, expected $games" >&2
        bad=1
        break
    fi
    if [ "$got" -ne "$words" ]; then
        echo "build_book: game $number ($name) has $words moves but Korvel read $got:" \
             "a move is illegal, ambiguous or misspelt" >&2
        bad=1
    fi
done 3< "$work/expected" 4< "$work/read"
[ $bad -eq 0 ] || exit 1

added=$(sed -n 's/^A total of \([0-9]*\) moves were added to the book\.$/\1/p' "$work/buildpgn.log")
[ -n "$added" ] || fail "buildpgn reported no total: $(tail -3 "$work/buildpgn.log")"
size=$(wc -c < "$work/book.kvb")
[ "$size" -eq $((40 * (added + 1))) ] ||
    fail "the book holds $size bytes, expected 40 x (1 + $added)"

mv "$work/book.kvb" "$book" || fail "cannot write $book"
echo "Book $book: $games games, $added moves added, $((added + 1)) records ($plies plies a game at most)."
