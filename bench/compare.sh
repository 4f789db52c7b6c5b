#!/usr/bin/env bash
# The conversion against shell pipelines that do the same work, on text shaped as real
# text is: short lines of 10 to 80 bytes with empty and a few long ones, lines of 200
# bytes, lines of 20,000 bytes. Prints each figure beside its target:
#   the time against `cat | tee` and `sed | tee` (interleaved runs, medians),
#   the time per MB, the instructions per line (callgrind, where valgrind is present),
#   a run in an 80 by 25 pseudo-terminal against the redirected run,
#   peak memory for a small and a large file, and the start-up against a bare exec.
# The program's standard input and output are redirected (the echo goes to a file) except
# in the terminal run. BENCH_ROUNDS (5) and BENCH_MB (100) change the effort.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="${INDENTER:-$root/build/release/src/indenter}"
[ -x "$program" ] || { echo "build the release first: make build-release" >&2; exit 1; }
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
rounds="${BENCH_ROUNDS:-5}"
megabytes="${BENCH_MB:-100}"
make_text="$root/bench/make_text.py"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$make_text" short short.txt "$megabytes"
python3 "$make_text" fixed line200.txt "$megabytes" 200
python3 "$make_text" fixed line20k.txt "$megabytes" 20000
python3 "$make_text" short small.txt 1
python3 "$make_text" short sample.txt 5
: > empty.txt
# Read once, so that every run below starts from the same page cache.
cat ./*.txt > /dev/null

lines_of() { grep -c $'\r$' "$1" || true; }
megabytes_of() { awk -v b="$(stat -c %s "$1")" 'BEGIN { print b / 1000000 }'; }

run_program() { printf '%s\r\nout.txt\r\n3\r\n' "$1" | "$program" > echo.txt; }
run_cat() { cat "$1" | tee out.txt > /dev/null; }
run_sed() { sed 's/^/   /' "$1" | tee out.txt > /dev/null; }

# Microseconds that the command takes.
micros() {
  local start=${EPOCHREALTIME/./}
  "$@"
  local end=${EPOCHREALTIME/./}
  echo $((end - start))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
seconds() { awk -v a="$1" 'BEGIN { printf "%.3f s", a / 1000000 }'; }
# "ok" when the figure is at most the target.
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "ok" : "MISSED" }'; }

# The program must do the same work as the pipelines, or the comparison says nothing.
check_same() {
  run_program "$1"
  mv out.txt program.out
  run_sed "$1"
  cmp -s program.out out.txt || { echo "the program's output of $1 differs from sed's" >&2; exit 1; }
  rm -f program.out
}

# The ratios are the medians of each round's own ratios: the three runs of a round follow
# one another, so a busy moment on a shared machine weighs on both sides of its ratio.
declare -A t_program t_cat t_sed r_cat r_sed
for file in short.txt line200.txt line20k.txt; do
  check_same "$file"
  p=() c=() s=() rc=() rs=()
  for ((round = 0; round < rounds; round++)); do
    p+=("$(micros run_program "$file")")
    c+=("$(micros run_cat "$file")")
    s+=("$(micros run_sed "$file")")
    rc+=("$(ratio "${p[-1]}" "${c[-1]}")")
    rs+=("$(ratio "${p[-1]}" "${s[-1]}")")
  done
  t_program[$file]=$(median "${p[@]}")
  t_cat[$file]=$(median "${c[@]}")
  t_sed[$file]=$(median "${s[@]}")
  r_cat[$file]=$(median "${rc[@]}")
  r_sed[$file]=$(median "${rs[@]}")
done

echo "Redirected conversion with 3 blanks, the echo to a file; pipelines write to /dev/null."
echo "Medians of $rounds interleaved rounds on $(nproc) cores; each ratio the median of the rounds' ratios."
printf '%-34s %9s %9s %9s   %-22s %s\n' "" program "cat|tee" "sed|tee" "against cat" "against sed"
row() {  # file, label, cat target, sed target ("-" for none)
  local p=${t_program[$1]} c=${t_cat[$1]} s=${t_sed[$1]}
  local rc=${r_cat[$1]} rs=${r_sed[$1]} against_cat against_sed
  against_cat="$rc"
  against_sed="$rs"
  [ "$3" = - ] || against_cat="$rc (<= $3 $(verdict "$rc" "$3"))"
  [ "$4" = - ] || against_sed="$rs (<= $4 $(verdict "$rs" "$4"))"
  printf '%-34s %9s %9s %9s   %-22s %s\n' "$2" "$(seconds "$p")" "$(seconds "$c")" "$(seconds "$s")" \
    "$against_cat" "$against_sed"
}
short_lines=$(lines_of short.txt)
row short.txt "short lines ($(awk -v b="$(stat -c %s short.txt)" -v n="$short_lines" \
  'BEGIN { printf "%.0f", b / n }') bytes on average)" 2.0 0.6
row line200.txt "200-byte lines" - -
row line20k.txt "20,000-byte lines" 1.3 -

per_mb() { awk -v t="$1" -v mb="$(megabytes_of "$2")" 'BEGIN { printf "%.2f ms", t / 1000 / mb }'; }
printf 'time per MB: short lines %s (%.0f ns a line), 20,000-byte lines %s\n' \
  "$(per_mb "${t_program[short.txt]}" short.txt)" \
  "$(awk -v t="${t_program[short.txt]}" -v n="$short_lines" 'BEGIN { print t * 1000 / n }')" \
  "$(per_mb "${t_program[line20k.txt]}" line20k.txt)"

# Instructions: a run on an empty file is taken off, so that start-up and end do not count.
if command -v valgrind > /dev/null; then
  instructions() {
    printf '%s\r\nout.txt\r\n3\r\n' "$1" |
      valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$program" > echo.txt 2> /dev/null
    awk '/^(summary|totals):/ { print $2; exit }' callgrind.out
  }
  base=$(instructions empty.txt)
  total=$(instructions sample.txt)
  per_line=$(awk -v t="$total" -v b="$base" -v n="$(lines_of sample.txt)" 'BEGIN { printf "%.0f", (t - b) / n }')
  printf 'instructions per line (callgrind, %s MB of short lines): %s (<= 700 %s)\n' \
    "$(megabytes_of sample.txt)" "$per_line" "$(verdict "$per_line" 700)"
else
  echo "instructions per line: valgrind is not installed, not measured"
fi

# In a terminal the echo goes to the screen model and the display instead of a file.
terminal=() redirected=() ratios=()
for ((round = 0; round < rounds; round++)); do
  terminal+=("$(python3 "$root/bench/pty_run.py" "$program" short.txt out.txt 3 | awk '{ printf "%.0f", $1 * 1000000 }')")
  redirected+=("$(micros run_program short.txt)")
  ratios+=("$(ratio "${terminal[-1]}" "${redirected[-1]}")")
done
t_terminal=$(median "${terminal[@]}")
t_redirected=$(median "${redirected[@]}")
r=$(median "${ratios[@]}")
printf 'in an 80x25 terminal %s, redirected %s: %s (<= 1.2 %s)\n' "$(seconds "$t_terminal")" \
  "$(seconds "$t_redirected")" "$r" "$(verdict "$r" 1.2)"

peak() { printf '%s\r\nout.txt\r\n3\r\n' "$1" | /usr/bin/time -f %M "$program" 2>&1 > echo.txt | tail -1; }
m_small=$(peak small.txt)
m_big=$(peak short.txt)
m_long=$(peak line20k.txt)
printf 'peak memory: %d KB for 1 MB, %d KB for %s MB of short lines, %d KB for 20,000-byte lines' \
  "$m_small" "$m_big" "$megabytes" "$m_long"
printf ' (flat: within 1024 KB %s)\n' "$(verdict $((m_big - m_small > m_long - m_small ? m_big - m_small : m_long - m_small)) 1024)"

# Start-up: an empty first reply ends the program at once.
starts=200
start_program() { for ((i = 0; i < starts; i++)); do printf '\r\n' | "$program" > /dev/null; done; }
start_bare() { for ((i = 0; i < starts; i++)); do printf '\r\n' | /bin/true > /dev/null; done; }
a=() b=()
for ((round = 0; round < 3; round++)); do
  a+=("$(micros start_program)")
  b+=("$(micros start_bare)")
done
t_start=$(median "${a[@]}")
t_bare=$(median "${b[@]}")
above=$(awk -v a="$t_start" -v b="$t_bare" -v n="$starts" 'BEGIN { printf "%.2f", (a - b) / n / 1000 }')
printf 'start-up and end: %.2f ms a run, %.2f ms above a bare exec (about 1 ms: %s)\n' \
  "$(awk -v a="$t_start" -v n="$starts" 'BEGIN { print a / n / 1000 }')" "$above" "$(verdict "$above" 1.5)"
