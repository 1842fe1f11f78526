#!/bin/bash
# Runs Lumitra4 on a folder, installing what is missing and building it first
# when needed:
#   ./run.sh            a sample folder made by tools/make_samples (build/samples)
#   ./run.sh <folder>   the folder (or a picture in it)
# It needs an X display (an X11 desktop session, or a Wayland one with its
# XWayland). JOBS (default: the cores available) sets how many compiles run
# at once.
set -euo pipefail

# Nothing is installed or built for a program that could not show a window:
# it runs on an X server, which a Wayland desktop offers through XWayland. A
# DISPLAY left from a closed session or an ended forwarding names a server
# that is gone, so the server is asked (with perl, which every Debian system
# has) rather than the variable trusted.
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set); start it from a desktop session" >&2
  exit 1
fi
if ! perl "$(dirname "$0")/tools/check_display.pl"; then
  echo "run.sh: nothing was installed or built; start it from a desktop session whose X display answers" >&2
  exit 1
fi
# The folder is named from where the script was started, not from the
# checkout it moves into.
target=${1:-}
if [ -n "$target" ]; then
  if [ ! -e "$target" ]; then
    echo "run.sh: $target: no such folder or file" >&2
    exit 1
  fi
  target=$(realpath -- "$target")
fi
cd "$(dirname "$0")"
JOBS=${JOBS:-$(nproc)}
dir=build/release

source tools/packages.sh
install_missing_packages

if [ ! -f "$dir/build.ninja" ]; then
  echo "== configure $dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMITRA_BUILD_TESTS=OFF >/dev/null
fi
echo "== build $dir"
cmake --build "$dir" -j "$JOBS" --target Lumitra4 make_samples
if [ -z "$target" ]; then
  target=build/samples
  if [ ! -f "$target/MOV_0001.AVI" ]; then
    echo "== write the samples into $target"
    "$dir/tools/make_samples" "$target" small >/dev/null
  fi
fi
echo "== run $dir/Lumitra4 $target"
exec "$dir/Lumitra4" "$(realpath -- "$target")"
