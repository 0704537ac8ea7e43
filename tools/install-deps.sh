#!/bin/sh
# Installs, with apt-get, whatever the build, the tests and the demo need and is missing.
# Packages named as arguments are installed too (make fuzz names clang and its runtimes).
set -e
PKGS="g++ cmake ninja-build pkg-config libgtest-dev libjpeg-turbo-progs libjpeg62-turbo-dev imagemagick netpbm libtiff-tools giflib-tools libpng-dev libsdl2-dev xvfb xauth time $*"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
