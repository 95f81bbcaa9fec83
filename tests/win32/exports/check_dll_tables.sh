#!/bin/sh
# Fails unless Decoder.dll is PE32 i386, exports exactly the four functions by
# undecorated name under ordinals 1 to 4, has the version resource with the
# project's version (the second argument), and imports only KERNEL32 and msvcrt.
set -u
dll=$1
version=$2
dump=$(i686-w64-mingw32-objdump -p "$dll") || { echo "objdump failed"; exit 1; }
fail=0
echo "$dump" | grep -q 'file format pei-i386' || { echo "not PE32 i386"; fail=1; }

exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s*\[\s*[0-9]' )
expected="EndExtraction ExtractAllFiles GetTotalFilesSize InitExtraction"
names=$(echo "$exports" | awk '{print $NF}' | tr '\n' ' ' | sed 's/ $//')
[ "$names" = "$expected" ] || { echo "exports: '$names', want '$expected'"; fail=1; }
echo "$exports" | grep -q '@' && { echo "decorated export name"; fail=1; }

# Ordinal n must point at the n-th name: the export address table lists ordinals
# from the base, and the name table maps each name to its slot.
base=$(echo "$dump" | sed -n "s/.*Ordinal Base[[:space:]]*\([0-9][0-9]*\).*/\1/p" | head -n 1)
[ "$base" = "1" ] || { echo "ordinal base $base, want 1"; fail=1; }
slots=$(echo "$exports" | sed -n 's/^\s*\[\s*\([0-9]*\)\].*/\1/p' | tr '\n' ' ' | sed 's/ $//')
[ "$slots" = "0 1 2 3" ] || { echo "name slots '$slots', want '0 1 2 3'"; fail=1; }

# Loaded at start: the two the library needs; OLEAUT32 is loaded when a password is first asked for.
allowed="KERNEL32.dll msvcrt.dll"
for imp in $(echo "$dump" | sed -n 's/^\s*DLL Name: //p'); do
  ok=0
  for a in $allowed; do
    [ "$(echo "$imp" | tr a-z A-Z)" = "$(echo "$a" | tr a-z A-Z)" ] && ok=1
  done
  [ $ok = 1 ] || { echo "imports non-system DLL $imp"; fail=1; }
done

strings -e l "$dll" | grep -q 'LZMA decoder module' || { echo "no version resource description"; fail=1; }
# The file and product versions are the project's.
[ "$(strings -e l "$dll" | grep -cx "$version.0")" = 2 ] || { echo "version resource is not $version.0"; fail=1; }
[ $fail = 0 ] && echo "Decoder.dll tables ok"
exit $fail
