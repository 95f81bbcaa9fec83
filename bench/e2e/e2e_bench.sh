#!/bin/sh
# End-to-end extraction: the reference host under Wine against native bsdtar -x on
# the same archives, and against xz -dc -T N of the same files as a multi-block .xz;
# alternating runs, best of N, with our thread count set by the host's --threads.
#   bench/e2e/e2e_bench.sh [repeats=3]
# Archives (made once, kept in build/bench-e2e), all of the same 280 MiB of real
# files from /usr but "small":
#   large    a solid LZMA2 archive made by bsdtar (one folder, one dictionary);
#   one      the same bytes joined into one file (the decoding floor: no per-file cost);
#   blocks   one LZMA2 folder of 32 MiB dictionary-reset blocks (8 MiB dictionary,
#            preset 6), as multi-threaded encoders write it (bench/e2e/e2e_archives);
#   folders  folders of about 32 MiB of whole files each, same settings;
#   small    5,000 files of 2 KiB;
#   stored   the 280 MiB stored (Copy): the writer alone, with nothing to decode;
#   files.tar.xz  the tree as tar, `xz -T8 --block-size=32MiB -6`: xz -dc -T N decodes
#            it to /dev/null (decoding only, nothing written).
# Times are whole process runs, Wine's start included; "dll" is the host's own line
# (ExtractAllFiles alone), from which the ratio to our one-thread time is taken.
# Ratios above 1 mean we are faster: bsdtar's (xz's) time over ours.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
repeats=${1:-3}
# DECODER_HOST: another build of the host (and its DLL beside it) to compare.
host=${DECODER_HOST:-$root/build/win32/bin/decoder-host.exe}
[ -x "$host" ] || sh "$root/scripts/build.sh" win32 >/dev/null
maker=$root/build/native/bin/e2e-archives
work="$root/build/bench-e2e"
mkdir -p "$work"

# The tree of real files in a new folder $stage: regular files in path order until
# 280 MiB (libraries, documentation, data).
make_stage() {
  stage=$(mktemp -d)
  find /usr/lib/x86_64-linux-gnu /usr/share -type f -size -8M -readable 2>/dev/null | LC_ALL=C sort |
    while IFS= read -r f; do
      size=$(stat -c %s "$f")
      total=$(( ${total:-0} + size ))
      [ "$total" -gt $((280 << 20)) ] && break
      echo "$f"
    done > "$stage.list"
  tar -cf - -T "$stage.list" 2>/dev/null | tar -xf - -C "$stage"
  rm -f "$stage.list"
}

make_large() {
  make_stage
  (cd "$stage" && bsdtar --format 7zip --options 7zip:compression=lzma2 -cf "$work/large.7z" .)
  (cd "$stage" && find . -type f | LC_ALL=C sort | xargs cat > "$work/one.bin")
  (cd "$work" && bsdtar --format 7zip --options 7zip:compression=lzma2 -cf "$work/one.7z" one.bin)
  [ -x "$maker" ] || sh "$root/scripts/build.sh" native >/dev/null
  "$maker" "$stage" "$work/blocks.7z" "$work/folders.7z"
  (cd "$stage" && tar -cf - . | xz -T8 --block-size=32MiB -6 > "$work/files.tar.xz")
  rm -f "$work/one.bin"
  rm -rf "$stage"
}

make_stored() {
  make_stage
  (cd "$stage" && bsdtar --format 7zip --options 7zip:compression=store -cf "$work/stored.7z" .)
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

for f in large.7z one.7z blocks.7z folders.7z files.tar.xz; do
  [ -f "$work/$f" ] || { make_large; break; }
done
[ -f "$work/small.7z" ] || make_small
[ -f "$work/stored.7z" ] || make_stored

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

below() { [ "$(echo "$1 < $2" | bc)" = 1 ]; }
ratio() { echo "scale=3; $1 / $2" | bc | sed 's/^\(-\{0,1\}\)\./\10./'; }

# Thread counts per archive: the multi-block and many-folder ones at every count.
threads_of() { case $1 in blocks|folders) echo "1 2 4 8" ;; *) echo "1 8" ;; esac; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One Wine server for all runs, so each run starts Wine as a host program would.
"$root/scripts/wine-run" wineboot -i >/dev/null 2>&1 || true
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg); best of $repeats"

archives="large one small blocks folders stored"
for name in $archives; do
  eval "best_b_$name=1000000"
  for n in $(threads_of $name); do eval "best_${name}_$n=1000000; dll_${name}_$n=0; mem_${name}_$n=-"; done
done
for n in 1 2 4 8; do eval "best_xz_$n=1000000"; done

i=0
while [ $i -lt "$repeats" ]; do
  for name in $archives; do
    archive="$work/$name.7z"
    t=$(timed "$out/b" bsdtar -xf "$archive" -C "$out/b")
    eval "below $t \$best_b_$name" && eval "best_b_$name=$t"
    for n in $(threads_of $name); do
      t=$(timed "$out/w" "$root/scripts/wine-run" "$host" "$archive" "$out/w" --threads $n)
      if eval "below $t \$best_${name}_$n"; then
        # The host's own line: "extracted X MiB in Y s (...; peak memory W working set, C committed)".
        d=$(sed -n 's/.* in \([0-9.]*\) s.*/\1/p' "$out/w.log" | tail -1)
        m=$(sed -n 's/.*peak memory \([0-9.]* [KMG]iB\) working set.*/\1/p' "$out/w.log" | tail -1 | tr -d ' ')
        eval "best_${name}_$n=$t; dll_${name}_$n=$d; mem_${name}_$n=$m"
      fi
    done
  done
  for n in 1 2 4 8; do
    t=$(timed "$out/x" sh -c "xz -dc -T$n '$work/files.tar.xz' > /dev/null")
    eval "below $t \$best_xz_$n" && eval "best_xz_$n=$t"
  done
  i=$((i + 1))
done

printf '%-8s %7s %7s %7s %7s %9s %9s %9s %9s\n' archive threads wall dll peak x-our-1 x-bsdtar x-xz-T
for name in $archives; do
  eval "b=\$best_b_$name; d1=\$dll_${name}_1"
  for n in $(threads_of $name); do
    eval "t=\$best_${name}_$n; d=\$dll_${name}_$n; m=\$mem_${name}_$n"
    xz=-
    case $name in blocks|folders) eval "xz=\$(ratio \$best_xz_$n $t)" ;; esac
    printf '%-8s %7s %7.2f %7s %7s %9s %9s %9s\n' "$name" "$n" "$t" "$d" "$m" "$(ratio "$d1" "$d")" \
      "$(ratio "$b" "$t")" "$xz"
  done
  printf '%-8s %7s %7.2f\n' "$name" bsdtar "$b"
done
for n in 1 2 4 8; do eval "printf '%-8s %7s %7.2f\n' xz -T$n \$best_xz_$n"; done
echo "$(stat -c %s "$work/large.7z" | awk '{printf "%.1f", $1 / 1048576}') MiB large.7z," \
  "$(stat -c %s "$work/blocks.7z" | awk '{printf "%.1f", $1 / 1048576}') MiB blocks.7z," \
  "$(stat -c %s "$work/folders.7z" | awk '{printf "%.1f", $1 / 1048576}') MiB folders.7z"
# The part of the large run beyond the same bytes as one file (the library's own
# times): the per-file work that decoding does not hide, with one thread and eight.
for n in 1 8; do
  eval "echo \"large beyond one file, $n thread(s): \$(ratio \"(\$dll_large_$n - \$dll_one_$n)\" \$dll_large_$n) of the run\""
done
# The stored archive with one thread (reading, CRC-32 and writing, all on the calling
# thread, nothing to decode) against the runs that decode in parallel: above 1, the
# parallel runs overlap even that work.
for name in blocks folders; do
  eval "echo \"$name, 8 threads: stored with 1 thread takes \$(ratio \$dll_stored_1 \$dll_${name}_8)x this run\""
done
