#!/bin/sh
# The codec loops compiled for i686, run under Wine (where only the CPU's time
# counts), beside the same code compiled natively:
#  - LZMA: lzma_file_bench over a .lzma file of real files from /usr (as the
#    end-to-end archive holds them), and the i686 rate of another build of it
#    (DECODER_BASELINE: that build's bin/ folder) in alternating runs;
#  - BCJ2: bcj2_file_bench, the two block scans side by side over the streams of
#    56 MiB of the system's x86-64 code, and the decoder's share of its folder.
#   bench/codec/i686_bench.sh [rounds=3] [MiB=280]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-3}
mib=${2:-280}
win="$root/build/win32/bin"
native="$root/build/native/bin"
[ -x "$win/bcj2_file_bench.exe" ] || sh "$root/scripts/build.sh" win32 >/dev/null
[ -x "$native/bcj2_file_bench" ] || sh "$root/scripts/build.sh" native >/dev/null
wine="$root/scripts/wine-run"
"$wine" wineboot -i >/dev/null 2>&1 || true
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

lzma="$root/build/bench-lzma/usr-$mib.lzma"
if [ ! -f "$lzma" ]; then
  mkdir -p "$(dirname "$lzma")"
  find /usr/lib/x86_64-linux-gnu /usr/share -type f -size -8M -readable 2>/dev/null | LC_ALL=C sort |
    xargs cat 2>/dev/null | head -c $((mib << 20)) | xz --format=lzma -6 -c > "$lzma.part"
  mv "$lzma.part" "$lzma"
fi
rate() { sed -n 's/.*: \([0-9.]*\) MiB\/s.*/\1/p'; }
# The larger of two rates; fails (and with it the script) when a run printed none.
best() {
  [ -n "$2" ] || { echo "i686_bench: a run printed no rate" >&2; return 1; }
  if [ "$(echo "$1 > $2" | bc)" = 1 ]; then echo "$1"; else echo "$2"; fi
}
a=0 b=0 n=0
for _ in $(seq "$rounds"); do
  a=$(best "$a" "$("$wine" "$win/lzma_file_bench.exe" "$lzma" 3 | rate)")
  n=$(best "$n" "$("$native/lzma_file_bench" "$lzma" 3 | rate)")
  if [ -n "${DECODER_BASELINE:-}" ]; then
    b=$(best "$b" "$("$wine" "$DECODER_BASELINE/lzma_file_bench.exe" "$lzma" 3 | rate)")
  fi
done
echo "LZMA, $mib MiB, best of $rounds x 3: i686 $a MiB/s, x86-64 $n MiB/s"
if [ -n "${DECODER_BASELINE:-}" ]; then
  echo "LZMA i686 baseline $b MiB/s: ratio ours/baseline = $(echo "scale=3; $a / $b" | bc)x"
fi

bcj2="$root/build/bench-bcj2"
if [ ! -f "$bcj2/jump.lzma" ]; then
  mkdir -p "$bcj2"
  "$native/bcj2_file_bench" --write "$bcj2"
  # As 7z archivers pack them: the call and jump streams with lc=0, lp=2.
  xz --format=lzma -6 -c "$bcj2/main" > "$bcj2/main.lzma"
  for s in call jump; do xz --format=lzma --lzma1=preset=6,lc=0,lp=2 -c "$bcj2/$s" > "$bcj2/$s.lzma"; done
fi
echo "BCJ2, i686:"
"$wine" "$win/bcj2_file_bench.exe" "$bcj2" 5
echo "BCJ2, x86-64:"
"$native/bcj2_file_bench" "$bcj2" 5
