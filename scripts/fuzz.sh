#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, starting from its seed corpus.
# New inputs gather in BUILD_DIR/fuzz-corpus/<target>; a crash leaves its input in
# BUILD_DIR/fuzz-crashes/<target>/, to be added to tests/fuzz/corpus/<target>/ with the mend.
# Usage: fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)

failed=()
for seeds in "$root"/tests/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  program=$build/tests/fuzz/fuzz_$target
  [ -x "$program" ] || { echo "no fuzz target $program" >&2; exit 1; }
  corpus=$build/fuzz-corpus/$target
  crashes=$build/fuzz-crashes/$target
  log=$build/fuzz-$target.log
  mkdir -p "$corpus" "$crashes"
  echo "fuzzing $target for ${seconds}s"
  # 8 KiB inputs are enough: the line reader repeats its input to make long files.
  if "$program" -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$corpus" "$seeds" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/  $target: /" || true
  else
    echo "  $target FAILED; the input is in $crashes, the log in $log" >&2
    tail -n 30 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
echo "every fuzz target ran ${seconds}s without a failure"
