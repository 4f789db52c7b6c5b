#!/usr/bin/env bash
# The conversion against the floor (bench/floor.c: a conversion's I/O and nothing else) and
# against shell pipelines that do the same work, on text shaped as real text is: short lines
# of 10 to 80 bytes with empty and a few long ones, lines of 200 bytes, lines of 20,000
# bytes. Prints each figure beside its target:
#   the time against the floor, `cat | tee` and `sed | tee` (interleaved runs, medians),
#   the time per MB, the instructions per line (callgrind, where valgrind is present),
#   a run in an 80 by 25 pseudo-terminal against the redirected run,
#   peak memory for a small and a large file, the start-up against a bare exec,
#   a conversion of two lines against sed's, above /bin/true, in a small tree and under a
#   parent of 10,000 entries, 1,000 such files converted one process each (xargs) against sed,
#   and lookups and the listing in a directory of 30,000 long names against `ls -f`.
# The program's standard input and output are redirected (the echo goes to a file) except
# in the terminal run. BENCH_ROUNDS (5) and BENCH_MB (100) change the effort.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="${INDENTER:-$root/build/release/src/indenter}"
[ -x "$program" ] || { echo "build the release first: make build-release" >&2; exit 1; }
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
floor="${INDENTER_FLOOR:-$root/build/release/bench/indenter_floor}"
[ -x "$floor" ] || { echo "no floor program at $floor: build the release with the benchmarks" >&2; exit 1; }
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
run_floor() { "$floor" "$1" out.txt 3 > echo.txt; }
run_cat() { cat "$1" | tee out.txt > /dev/null; }
run_sed() { sed 's/^/   /' "$1" | tee out.txt > /dev/null; }

# Microseconds that the command takes. The last run's files are removed first, so that no
# run pays for emptying another's 100 MB.
micros() {
  rm -f out.txt echo.txt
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
  run_floor "$1"
  cmp -s program.out out.txt || { echo "the floor's output of $1 differs from the program's" >&2; exit 1; }
  rm -f program.out
}

# The ratios are the medians of each round's own ratios: the three runs of a round follow
# one another, so a busy moment on a shared machine weighs on both sides of its ratio.
declare -A t_program t_floor t_cat t_sed r_floor r_cat r_sed
for file in short.txt line200.txt line20k.txt; do
  check_same "$file"
  p=() f=() c=() s=() rf=() rc=() rs=()
  for ((round = 0; round < rounds; round++)); do
    p+=("$(micros run_program "$file")")
    f+=("$(micros run_floor "$file")")
    c+=("$(micros run_cat "$file")")
    s+=("$(micros run_sed "$file")")
    rf+=("$(ratio "${p[-1]}" "${f[-1]}")")
    rc+=("$(ratio "${p[-1]}" "${c[-1]}")")
    rs+=("$(ratio "${p[-1]}" "${s[-1]}")")
  done
  t_program[$file]=$(median "${p[@]}")
  t_floor[$file]=$(median "${f[@]}")
  t_cat[$file]=$(median "${c[@]}")
  t_sed[$file]=$(median "${s[@]}")
  r_floor[$file]=$(median "${rf[@]}")
  r_cat[$file]=$(median "${rc[@]}")
  r_sed[$file]=$(median "${rs[@]}")
done

echo "Redirected conversion with 3 blanks, the echo to a file (the floor's too); pipelines write to /dev/null."
echo "Medians of $rounds interleaved rounds on $(nproc) cores; each ratio the median of the rounds' ratios."
printf '%-34s %9s %9s %9s %9s   %-22s %-8s %s\n' "" program floor "cat|tee" "sed|tee" "against the floor" \
  "cat" "sed"
row() {  # file, label, floor target
  local rf=${r_floor[$1]}
  printf '%-34s %9s %9s %9s %9s   %-22s %-8s %s\n' "$2" "$(seconds "${t_program[$1]}")" \
    "$(seconds "${t_floor[$1]}")" "$(seconds "${t_cat[$1]}")" "$(seconds "${t_sed[$1]}")" \
    "$rf (<= $3 $(verdict "$rf" "$3"))" "${r_cat[$1]}" "${r_sed[$1]}"
}
short_lines=$(lines_of short.txt)
row short.txt "short lines ($(awk -v b="$(stat -c %s short.txt)" -v n="$short_lines" \
  'BEGIN { printf "%.0f", b / n }') bytes on average)" 1.4
row line200.txt "200-byte lines" 1.15
row line20k.txt "20,000-byte lines" 1.15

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
  # 2 % above the 555 reached; each step that remains is a rule.
  printf 'instructions per line (callgrind, %s MB of short lines): %s (<= 566 %s)\n' \
    "$(megabytes_of sample.txt)" "$per_line" "$(verdict "$per_line" 566)"
else
  echo "instructions per line: valgrind is not installed, not measured"
fi

# In a terminal the echo goes to the screen model and the display instead of a file.
terminal=() redirected=() ratios=()
for ((round = 0; round < rounds; round++)); do
  # From no output file, as the redirected run starts: cutting the last run's 100 MB is no
  # part of either.
  rm -f out.txt echo.txt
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

# What a script over many small files pays: a conversion of two lines, its names as arguments,
# against sed doing the same, each above /bin/true, in a small tree and in a directory whose
# parent holds 10,000 entries (long names, each needing an alias); rounds alternate the four.
mkdir -p tree/work wide/work many
printf 'one\r\ntwo\r\n' > tree/work/two.txt
cp tree/work/two.txt wide/work/two.txt
python3 - wide many <<'NAMES'
import os, sys
for i in range(10000):
    os.close(os.open(os.path.join(sys.argv[1], "a long sibling name, number %05d.markdown" % i), os.O_CREAT | os.O_WRONLY, 0o644))
for i in range(1000):
    with open(os.path.join(sys.argv[2], "f%04d.txt" % i), "wb") as f:
        f.write(b"one\r\ntwo\r\n")
NAMES
convert_in() { (cd "$1" && for ((i = 0; i < starts; i++)); do "$program" two.txt out.txt 3 < /dev/null > echo.txt; done); }
sed_in() { (cd "$1" && for ((i = 0; i < starts; i++)); do sed 's/^/   /' two.txt > out.txt; done); }
true_in() { (cd "$1" && for ((i = 0; i < starts; i++)); do /bin/true two.txt out.txt 3 < /dev/null > echo.txt; done); }
cs=() ss=() ts=() ws=() rs=() rw=()
for ((round = 0; round < 5; round++)); do
  cs+=("$(micros convert_in tree/work)")
  ss+=("$(micros sed_in tree/work)")
  ts+=("$(micros true_in tree/work)")
  ws+=("$(micros convert_in wide/work)")
  rs+=("$(awk -v c="${cs[-1]}" -v s="${ss[-1]}" -v t="${ts[-1]}" 'BEGIN { printf "%.2f", (c - t) / (s - t) }')")
  rw+=("$(awk -v c="${cs[-1]}" -v w="${ws[-1]}" -v t="${ts[-1]}" 'BEGIN { printf "%.2f", (w - t) / (c - t) }')")
done
above_true() { awk -v a="$(median "${@:2}")" -v t="$1" -v n="$starts" 'BEGIN { printf "%.2f ms", (a - t) / n / 1000 }'; }
t_true=$(median "${ts[@]}")
r_sed=$(median "${rs[@]}")
r_wide=$(median "${rw[@]}")
printf 'a conversion of two lines above /bin/true (%.2f ms): %s, sed %s: %s (<= 1.3 %s)\n' \
  "$(awk -v t="$t_true" -v n="$starts" 'BEGIN { print t / n / 1000 }')" "$(above_true "$t_true" "${cs[@]}")" \
  "$(above_true "$t_true" "${ss[@]}")" "$r_sed" "$(verdict "$r_sed" 1.3)"
printf '  under a parent of 10,000 entries %s: %s of the small tree (<= 2 %s)\n' \
  "$(above_true "$t_true" "${ws[@]}")" "$r_wide" "$(verdict "$r_wide" 2)"
# xargs gives each command /dev/null as its standard input; the echo goes there too.
xargs_program() { (cd many && ls f*.txt | sed 's/\.txt$//' | xargs -I{} "$program" {}.txt {}.out 3 > /dev/null); }
xargs_sed() { (cd many && ls f*.txt | sed 's/\.txt$//' | xargs -I{} sed -n 's/^/   /w {}.out' {}.txt); }
xargs_program
cmp -s many/f0999.out <(printf '   one\r\n   two\r\n') || { echo "xargs: the program's output differs" >&2; exit 1; }
xp=() xs=() xr=()
for ((round = 0; round < 3; round++)); do
  xp+=("$(micros xargs_program)")
  xs+=("$(micros xargs_sed)")
  xr+=("$(ratio "${xp[-1]}" "${xs[-1]}")")
done
printf '1,000 files of two lines, one process each (xargs): %s, sed %s: %s\n' "$(seconds "$(median "${xp[@]}")")" \
  "$(seconds "$(median "${xs[@]}")")" "$(median "${xr[@]}")"

# A directory of 30,000 files with long names: each needs an alias, so a lookup that works
# out every alias again for each name it resolves shows here. The listing is against
# `ls -f` writing its names to a file.
mkdir big
python3 - big <<'NAMES'
import os, sys
for i in range(30000):
    os.close(os.open(os.path.join(sys.argv[1], "a long file name, number %05d.markdown" % i), os.O_CREAT | os.O_WRONLY, 0o644))
NAMES
printf 'one\r\ntwo\r\n' > big/two.txt
# A missing input ends with its error on standard error, which is no part of the figures.
in_big() { (cd big && printf '%s' "$1" | "$program" > ../echo.txt 2> /dev/null) || true; }
convert_big() { in_big $'two.txt\r\nout.txt\r\n3\r\n'; }
missing_big() { in_big $'nosuch.txt\r\nout.txt\r\n3\r\n'; }
list_big() { in_big $'?\r\n\r\n'; }
ls_big() { ls -f big > listing.txt; }
# Each round converts onto a new output file first, then onto the file that run made.
cn=() cv=() mi=() li=() ls=() rl=()
for ((round = 0; round < 3; round++)); do
  rm -f big/out.txt
  cn+=("$(micros convert_big)")
  cv+=("$(micros convert_big)")
  mi+=("$(micros missing_big)")
  li+=("$(micros list_big)")
  ls+=("$(micros ls_big)")
  rl+=("$(ratio "${li[-1]}" "${ls[-1]}")")
done
t_new=$(median "${cn[@]}")
t_convert=$(median "${cv[@]}")
t_missing=$(median "${mi[@]}")
r_list=$(median "${rl[@]}")
printf 'in a directory of 30,000 long names: a conversion of two lines %s (<= 0.1 s %s),\n' \
  "$(seconds "$t_convert")" "$(verdict "$t_convert" 100000)"
printf '  onto a new output file %s (<= 0.1 s %s), a missing input %s (<= 0.1 s %s)\n' \
  "$(seconds "$t_new")" "$(verdict "$t_new" 100000)" "$(seconds "$t_missing")" "$(verdict "$t_missing" 100000)"
printf '  the "?" listing %s, `ls -f` %s: %s (<= 2 %s)\n' "$(seconds "$(median "${li[@]}")")" \
  "$(seconds "$(median "${ls[@]}")")" "$r_list" "$(verdict "$r_list" 2)"
