#!/bin/sh
# Installs, with apt-get, whatever the build, the tests, the demo and the benchmarks call and
# is missing. Packages named as arguments are installed too (make fuzz names clang and its
# runtimes).
set -e
PKGS="g++ cmake ninja-build pkg-config libgtest-dev libjpeg-turbo-progs libjpeg62-turbo-dev imagemagick netpbm libtiff-tools giflib-tools libpng-dev libsdl2-dev xvfb time file bc python3 python3-pil lomiri-wallpapers-20.04 $*"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "install-deps: missing$missing; not root and no sudo: run as root: apt-get install -y$missing" >&2
    exit 1
  fi
fi
echo "Installing:$missing"
# Another installer (an unattended upgrade at boot, say) may hold the package lock: wait for it
# instead of failing.
LOCK="-o DPkg::Lock::Timeout=600"
$SUDO apt-get $LOCK update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get $LOCK install -y -qq --no-install-recommends $missing
