#!/bin/sh
# Builds every configuration and runs every test: the native unit and differential
# tests, the same under ASan+UBSan with the time-boxed fuzzers, the tests of the
# memory budget, the key cache and the archive layer (where the threads are) under
# ThreadSanitizer, and the Wine tests of the DLL.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh"
jobs=$(nproc)

sh "$root/scripts/build.sh" native
sh "$root/scripts/build.sh" sanitize
sh "$root/scripts/build.sh" tsan

# Archives the Wine tests read, made by the native test-side writer.
fixtures="$root/build/fixtures"
if [ -x "$root/build/native/bin/make-fixtures" ]; then
  "$root/build/native/bin/make-fixtures" "$fixtures"
fi
sh "$root/scripts/build.sh" win32 -DDECODER_FIXTURE_DIR="$fixtures"

status=0
for config in native sanitize tsan win32; do
  echo "== $config tests"
  # Under ThreadSanitizer the tests of what threads run or share (codec/ has no threads).
  dirs=.
  [ "$config" = tsan ] && dirs="tests/native/base tests/native/crypto tests/native/archive"
  for dir in $dirs; do
    (cd "$root/build/$config/$dir" && ctest --output-on-failure -j"$jobs" --timeout 900) || status=1
  done
done
exit $status
