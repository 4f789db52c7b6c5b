#!/usr/bin/env bash
# Converts a few files that hold every kind of line (short, empty, 200 bytes, 20,000 bytes,
# tabs, NULs, control and high bytes, a late Ctrl-Z, Linux LF ends) with standard input and
# output redirected, and checks that the output files, the transcripts and the exit
# statuses are the bytes recorded in bench/identity.sums.
#   bench/identity.sh           check the program (INDENTER, or the release build)
#   bench/identity.sh --record  write the sums from this program's runs
# Record only with a program whose output is known good; any change of a byte shows here.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="${INDENTER:-$root/build/release/src/indenter}"
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
sums="$root/bench/identity.sums"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/make_text.py" mixed mixed.txt
python3 "$root/bench/make_text.py" host host.txt

convert() {  # case name, input file, count as typed
  local status=0
  printf '%s\r\n%s\r\n%s\r\n' "$2" "$1.out" "$3" | "$program" > "$1.transcript" || status=$?
  echo "$status" > "$1.status"
}
convert pad3 mixed.txt 3
convert pad0 mixed.txt 0
convert pad8 mixed.txt 8.4
convert tie mixed.txt 2.5
convert host host.txt 4
convert negative mixed.txt -1

# The failed run made its output file and wrote nothing to it: nothing is left.
if [ -e negative.out ]; then
  echo "the failed run left negative.out behind" >&2
  exit 1
fi

results=(*.out *.transcript *.status)
if [ "${1:-}" = --record ]; then
  sha256sum "${results[@]}" > "$sums"
  echo "recorded ${#results[@]} sums in $sums"
  exit 0
fi
if ! sha256sum --quiet -c "$sums"; then
  echo "output files or transcripts differ from the recorded ones" >&2
  exit 1
fi
echo "identical: ${#results[@]} output files, transcripts and statuses"
