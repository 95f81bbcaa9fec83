#!/bin/sh
# Builds the release package build/dist/decoder-VERSION-win32.zip: Decoder.dll,
# decoder-host.exe, include/decoder_abi.h, the README, the license and the notices
# of the runtime linked in. VERSION is the project's (the top CMakeLists.txt), the
# one in the DLL's version resource.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh"
sh "$root/scripts/build.sh" win32 -DDECODER_DIST_DIR="$root/build/dist" >/dev/null
cmake --build "$root/build/win32" --target dist >/dev/null
zip=$(ls -t "$root"/build/dist/decoder-*-win32.zip | head -n 1)
name=$(basename "$zip" .zip)
listed=$(cd "$root/build/dist" && cmake -E tar tf "$zip" | sort | tr '\n' ' ')
want="$name/ $name/LICENSE $name/README.md $name/THIRD-PARTY-NOTICES $name/bin/ $name/bin/Decoder.dll $name/bin/decoder-host.exe $name/include/ $name/include/decoder_abi.h "
[ "$listed" = "$want" ] || { echo "package: $zip holds $listed"; exit 1; }
echo "$zip"
