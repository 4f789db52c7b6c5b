#!/usr/bin/env bash
# Times a conversion of a 100 MB text file of short CR LF lines against two shell
# pipelines that do the same work, and prints the program's peak memory for a 100 MB
# and a 1 MB file. Standard input and output are redirected; the echo goes to a file.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="${INDENTER:-$root/build/release/src/indenter}"
[ -x "$program" ] || { echo "build the release first: make build-release" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

make_file() {  # name megabytes
  python3 - "$1" "$2" <<'PY'
import sys
name, mb = sys.argv[1], int(sys.argv[2])
line = b"The quick brown fox jumps over the lazy dog %07d\r\n"
with open(name, "wb") as f:
    n, size, chunk = 0, 0, []
    while size < mb * 1000 * 1000:
        b = line % n
        chunk.append(b); size += len(b); n += 1
        if len(chunk) == 10000:
            f.write(b"".join(chunk)); chunk = []
    f.write(b"".join(chunk))
PY
}

seconds() {  # command...: the best of three runs, so that a busy moment does not count
  local best="" start end took
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    best=$(awk -v a="$best" -v b="$took" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}

run_program() {  # input file
  printf '%s\r\nout.txt\r\n3\r\n' "$1" | "$program" > echo.txt
}

make_file big.txt 100
make_file small.txt 1
# Written out and read once, so that every run below starts from the same page cache.
sync
cat big.txt small.txt > /dev/null

t_program=$(seconds run_program big.txt)
t_sed=$(seconds bash -c "sed 's/^/   /' big.txt | tee out.txt > echo.txt")
t_cat=$(seconds bash -c "cat big.txt | tee out.txt > echo.txt")

peak() {  # input file; prints kilobytes
  printf '%s\r\nout.txt\r\n3\r\n' "$1" | /usr/bin/time -f %M "$program" 2>&1 > echo.txt | tail -1
}
m_big=$(peak big.txt)
m_small=$(peak small.txt)

printf 'program %.2f s, sed pipeline %.2f s, cat pipeline %.2f s\n' "$t_program" "$t_sed" "$t_cat"
printf 'time ratio to sed pipeline: %.2f (target at most 0.60)\n' "$(awk -v a="$t_program" -v b="$t_sed" 'BEGIN { print a / b }')"
printf 'time ratio to cat pipeline: %.2f (on the way to at most 2)\n' "$(awk -v a="$t_program" -v b="$t_cat" 'BEGIN { print a / b }')"
printf 'peak memory: %d KB for 100 MB, %d KB for 1 MB, difference %d KB (targets: under 16384 KB, within 1024 KB)\n' \
  "$m_big" "$m_small" "$((m_big - m_small))"
