#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, when run as root;
# otherwise names the packages to install.
set -euo pipefail

# clang and libclang-rt-14-dev: the clang, ThreadSanitizer and libFuzzer builds; clang-format:
# the format check; man-db and groff-base: the manual page's check; dpkg-dev and file: the
# package's dependencies; lintian: the package's check.
packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev googletest libbenchmark-dev libvterm-dev tmux pkg-config time
  clang libclang-rt-14-dev clang-format man-db groff-base dpkg-dev file gzip lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q "${missing[@]}" >/dev/null
else
  echo "Missing packages; install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
