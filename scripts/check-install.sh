#!/usr/bin/env bash
# Installs a build into a temporary prefix, runs the program's --version from there,
# looks for the licence and the changelog and renders the installed manual page, which must
# come out without a warning.
# Usage: check-install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/bin/indenter
page=$prefix/share/man/man1/indenter.1.gz
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
[ -f "$page" ] || { echo "no manual page at $page" >&2; exit 1; }
for doc in copyright changelog.gz; do
  [ -f "$prefix/share/doc/indenter/$doc" ] || { echo "no $doc in $prefix/share/doc/indenter" >&2; exit 1; }
done
grep -q '^License: Expat$' "$prefix/share/doc/indenter/copyright" || { echo "the copyright file names no licence" >&2; exit 1; }

shown=$("$program" --version </dev/null)
[ "$shown" = "indenter $version" ] || { echo "--version printed: $shown" >&2; exit 1; }

warnings=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null) || { echo "man -l failed: $warnings" >&2; exit 1; }
[ -z "$warnings" ] || { echo "the manual page has warnings:" >&2; echo "$warnings" >&2; exit 1; }
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
grep -q 'LEADING # SPACEs' <<<"$rendered" || { echo "the page does not render" >&2; exit 1; }
echo "installed and ran indenter $version; the page renders without warnings"
