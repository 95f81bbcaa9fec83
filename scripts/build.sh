#!/bin/sh
# Configures and builds one configuration: native, sanitize, tsan or win32.
#   scripts/build.sh CONFIG [extra cmake arguments]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
config=$1
shift
build="${DECODER_BUILD_DIR:-$root/build/$config}"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
case "$config" in
  native)   set -- -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc "$@" ;;
  sanitize) set -- -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DDECODER_SANITIZE=ON \
                   -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" ;;
  tsan)     set -- -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DDECODER_TSAN=ON \
                   -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" ;;
  win32)    set -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" "$@" ;;
  *) echo "usage: $0 native|sanitize|tsan|win32" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$build" -G Ninja -DDECODER_WERROR=$werror "$@" >/dev/null
cmake --build "$build" -- -j"$(nproc)"
