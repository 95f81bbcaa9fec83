#!/bin/sh
# Installs what the build and the tests need on Debian 12, as root. Quiet and quick
# when everything is already there.
set -eu

packages="cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libgtest-dev googletest \
libbenchmark-dev liblzma-dev libssl-dev zlib1g-dev libbz2-dev \
g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
wine wine32:i386 libarchive-tools xz-utils"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing >/dev/null
fi

# A private 32-bit Wine prefix, made once and quietly.
: "${WINEPREFIX:=${HOME:-/root}/.wine-decoder}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "setup: creating the Wine prefix $WINEPREFIX"
  WINEPREFIX="$WINEPREFIX" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wineboot -i >/dev/null 2>&1 </dev/null || true
fi
