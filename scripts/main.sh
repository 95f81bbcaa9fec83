#!/bin/sh
# The main job: builds Decoder.dll and the reference host, packs a sample tree of
# real files into a 7z archive with bsdtar, extracts it under Wine with the
# reference host (progress bar and all), and checks that the extracted tree equals
# the source.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh"
echo "main: building the win32 configuration (log in build/main-build.log)"
mkdir -p "$root/build"
if ! sh "$root/scripts/build.sh" win32 >"$root/build/main-build.log" 2>&1; then
  tail -n 40 "$root/build/main-build.log"
  echo "main: the build failed"
  exit 1
fi

sample="$root/build/sample"
src="$sample/src"
out="$sample/out"
rm -rf "$sample"
mkdir -p "$src/docs" "$src/licenses" "$src/bin" "$src/empty folder"

# A few MiB of real files: package documentation (symbolic links followed, so the
# archive holds plain files), the license texts, two programs, and an empty file.
for d in $(ls /usr/share/doc | sort | head -n 80); do
  cp -rL "/usr/share/doc/$d" "$src/docs/" 2>/dev/null || true
done
cp -rL /usr/share/common-licenses/. "$src/licenses/"
cp -L /bin/bash /usr/bin/xz "$src/bin/"
: > "$src/empty.txt"
files=$(find "$src" -type f | wc -l)
bytes=$(du -sb "$src" | cut -f1)
echo "main: sample tree of $files files, $((bytes / 1048576)) MiB in build/sample/src"

(cd "$src" && bsdtar --format 7zip --options 7zip:compression=lzma2 -cf "$sample/sample.7z" -- *)
echo "main: build/sample/sample.7z is $(($(wc -c < "$sample/sample.7z") / 1024)) KiB"

echo "main: extracting with the reference host under Wine"
cd "$root"
status=0
sh scripts/wine-run build/win32/bin/decoder-host.exe build/sample/sample.7z build/sample/out || status=$?
if [ "$status" -ne 0 ]; then
  echo "main: decoder-host failed with $status"
  exit "$status"
fi

if diff -r "$src" "$out" >/dev/null; then
  echo "main: verified: the extracted tree equals the source ($files files, $bytes bytes)"
else
  diff -r "$src" "$out" | head -n 20
  echo "main: the extracted tree differs from the source"
  exit 1
fi
