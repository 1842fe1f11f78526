# shellcheck shell=bash
# The Debian 12 packages the tree needs and the installer of those missing,
# sourced by run.sh and test.sh, so that either can be the first command run
# on a fresh machine.
#
# One list for both: the program's build alone already needs GoogleTest (the
# sample writers live beside the tests) and the whole set of libraries, and
# what only the tests use (clang with its sanitizer and fuzzer runtimes, the X
# server, the window manager, the PDF and picture checkers, the layout checker)
# is installed once and is then there for ./test.sh; two lists would drift
# apart. The benchmarks compare the browser's thumbnails with vipsthumbnail
# (libvips-tools).

LUMITRA_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld clang-format locales
  libgtest-dev libgmock-dev libbenchmark-dev
  liblcms2-dev libjpeg62-turbo-dev libtiff-dev libtiff-tools libjpeg-turbo-progs
  libpng-dev libgif-dev pngcheck python3-pil libvips-tools
  qt6-base-dev libqt6opengl6-dev libglu1-mesa-dev libxcb1-dev libxcb-xtest0-dev xvfb xauth openbox poppler-utils
  fonts-dejavu-core
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev libasound2-dev ffmpeg
)

# The packages of the list not installed, one a line.
missing_packages() {
  local p
  for p in "${LUMITRA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs the missing packages through apt-get, with sudo when not run as
# root; waits for another installation holding the package lock. When they
# cannot be installed here (no sudo, a sudo that refuses, apt-get failing),
# says which are missing and the command that installs them as root, and
# fails: the callers install before they build anything.
install_missing_packages() {
  local missing=()
  mapfile -t missing < <(missing_packages)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing the missing Debian packages (and what they need): ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "== not run as root, and there is no sudo to install with" >&2
      tell_missing_packages "${missing[@]}"
      return 1
    fi
    sudo=(sudo)
  fi
  if ! "${sudo[@]}" apt-get update -q ||
     ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
       -o DPkg::Lock::Timeout=600 "${missing[@]}"; then
    echo "== the installation failed (see above)" >&2
    tell_missing_packages "${missing[@]}"
    return 1
  fi
}

# The missing packages and the command that installs them, on standard error.
tell_missing_packages() {
  {
    echo "These Debian packages are missing: $*"
    echo "Install them as root (su -, or a user that may use sudo), then run ./${0##*/} again:"
    echo "  apt-get update && apt-get install --no-install-recommends $*"
    echo "Nothing was built."
  } >&2
}
