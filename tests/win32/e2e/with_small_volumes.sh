#!/bin/sh
# Runs a Wine test with two small volumes mounted for it (tmpfs): a read-only one
# and one with few inodes, named to the test by DECODER_SMALL_VOLUMES (a Linux
# path). Where mounting is not allowed (not root, no tmpfs) the test runs without
# them and its case says so.
#   with_small_volumes.sh WINE-RUN TEST.exe [arguments]
set -u
wine_run=$1
shift
dir=$(mktemp -d)
mkdir "$dir/read-only" "$dir/few-inodes"
mounted=""
cleanup() {
  for m in $mounted; do umount "$m" 2>/dev/null || true; done
  rmdir "$dir/read-only" "$dir/few-inodes" "$dir" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
mount -t tmpfs -o ro,size=1m decoder-read-only "$dir/read-only" 2>/dev/null && mounted="$dir/read-only"
mount -t tmpfs -o size=4m,nr_inodes=200 decoder-few-inodes "$dir/few-inodes" 2>/dev/null &&
  mounted="$mounted $dir/few-inodes"
case "$mounted" in
  *read-only*few-inodes*) export DECODER_SMALL_VOLUMES="$dir" ;;
  *) echo "with_small_volumes: cannot mount tmpfs here; the case is skipped" ;;
esac
status=0
"$wine_run" "$@" || status=$?
exit $status
