#!/usr/bin/env bash
# Installs what is missing, builds, and starts Ostrade (or Pellux: ./run.sh pellux).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

program="${1:-ostrade}"
case "$program" in
  ostrade|pellux) ;;
  *) echo "usage: ./run.sh [pellux]" >&2; exit 2 ;;
esac

if [ ! -x "build/bin/$program" ]; then
  echo "build/bin/$program is not built yet. Built so far:" >&2
  ls build/bin >&2 || true
  exit 1
fi
exec "build/bin/$program"
