#!/bin/sh
# End-to-end extraction: the reference host under Wine against native bsdtar -x on
# the same archives, alternating runs, best of N, with our thread count 1 and 8.
#   bench/e2e/e2e_bench.sh [repeats=3]
# Archives (made once, kept in build/bench-e2e): "large", a solid LZMA2 archive of
# about 280 MiB of real files from /usr (one folder, one dictionary, made by
# bsdtar); "one file", the same bytes joined into one file (the decoding floor:
# no per-file cost); "small", 5,000 files of 2 KiB. Ratios are bsdtar's time over
# ours (above 1: we are faster). Times are whole process runs, Wine's start
# included, so the host's own line (the DLL's part) is shown beside them.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
repeats=${1:-3}
# DECODER_HOST: another build of the host (and its DLL beside it) to compare.
host=${DECODER_HOST:-$root/build/win32/bin/decoder-host.exe}
[ -x "$host" ] || sh "$root/scripts/build.sh" win32 >/dev/null
work="$root/build/bench-e2e"
mkdir -p "$work"

make_large() {
  stage=$(mktemp -d)
  # Regular files in path order until 280 MiB: libraries, documentation, data.
  find /usr/lib/x86_64-linux-gnu /usr/share -type f -size -8M -readable 2>/dev/null | LC_ALL=C sort |
    while IFS= read -r f; do
      size=$(stat -c %s "$f")
      total=$(( ${total:-0} + size ))
      [ "$total" -gt $((280 << 20)) ] && break
      echo "$f"
    done > "$stage.list"
  tar -cf - -T "$stage.list" 2>/dev/null | tar -xf - -C "$stage"
  (cd "$stage" && bsdtar --format 7zip --options 7zip:compression=lzma2 -cf "$work/large.7z" .)
  (cd "$stage" && find . -type f | LC_ALL=C sort | xargs cat > "$work/one.bin")
  (cd "$work" && bsdtar --format 7zip --options 7zip:compression=lzma2 -cf "$work/one.7z" one.bin)
  rm -f "$work/one.bin" "$stage.list"
  rm -rf "$stage"
}

make_small() {
  stage=$(mktemp -d)
  python3 - "$stage" <<'PY'
import os, random, sys
random.seed(15)
words = open("/usr/share/common-licenses/GPL-3").read().split()
root = sys.argv[1]
for i in range(5000):
    d = os.path.join(root, "d%02d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    text = " ".join(random.choice(words) for _ in range(400)).encode()[:2048]
    with open(os.path.join(d, "f%04d.txt" % i), "wb") as f:
        f.write(text.ljust(2048, b"."))
PY
  (cd "$stage" && bsdtar --format 7zip --options 7zip:compression=lzma2 -cf "$work/small.7z" .)
  rm -rf "$stage"
}

[ -f "$work/large.7z" ] && [ -f "$work/one.7z" ] || make_large
[ -f "$work/small.7z" ] || make_small

# Seconds of one command's wall time, its output folder made empty first.
timed() {
  out=$1
  shift
  rm -rf "$out"
  mkdir -p "$out"
  start=$(date +%s.%N)
  "$@" >"$out.log" 2>&1 || { echo "failed: $*" >&2; cat "$out.log" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

min() { if [ "$(echo "$1 < $2" | bc)" = 1 ]; then echo "$1"; else echo "$2"; fi; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One Wine server for all runs, so each run starts Wine as a host program would.
"$root/scripts/wine-run" wineboot -i >/dev/null 2>&1 || true
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; best of $repeats"
printf '%-10s %8s %8s %8s %8s %10s %10s %9s %9s\n' archive 7z-MiB bsdtar ours-1 ours-8 "dll-1" "dll-8" "ratio-1" "ratio-8"
for name in large one small; do
  archive="$work/$name.7z"
  best_b=1000000; best_1=1000000; best_8=1000000; dll_1=0; dll_8=0
  i=0
  while [ $i -lt "$repeats" ]; do
    t=$(timed "$out/b" bsdtar -xf "$archive" -C "$out/b"); best_b=$(min "$best_b" "$t")
    for n in 1 8; do
      t=$(timed "$out/w" "$root/scripts/wine-run" "$host" "$archive" "$out/w" --threads $n)
      # The host's own line: "extracted X MiB in Y s (...)".
      d=$(sed -n 's/.* in \([0-9.]*\) s.*/\1/p' "$out/w.log" | tail -1)
      # The host's own time of the best run.
      if [ $n = 1 ]; then
        [ "$(echo "$t < $best_1" | bc)" = 1 ] && best_1=$t && dll_1=$d
      else
        [ "$(echo "$t < $best_8" | bc)" = 1 ] && best_8=$t && dll_8=$d
      fi
    done
    i=$((i + 1))
  done
  mib=$(echo "scale=1; $(stat -c %s "$archive") / 1048576" | bc)
  printf '%-10s %8s %8.2f %8.2f %8.2f %10s %10s %9.2f %9.2f\n' "$name" "$mib" "$best_b" "$best_1" "$best_8" \
    "$dll_1" "$dll_8" "$(echo "scale=3; $best_b / $best_1" | bc)" "$(echo "scale=3; $best_b / $best_8" | bc)"
  eval "eight_$name=$best_8"
done
# The part of the large run with 8 threads beyond the same bytes as one file: the
# per-file work that decoding does not hide.
echo "large beyond one file, 8 threads: $(echo "scale=3; ($eight_large - $eight_one) / $eight_large" | bc) of the run"
