#!/bin/sh
# Proves that the README's two commands set up, build and test everything on a fresh
# machine: a minimal Debian 12 root (debootstrap --variant=minbase), a clone of this
# repository's HEAD and ../shared copied in, then `sh scripts/main.sh` and
# `sh scripts/test.sh` in a chroot, one after the other, each timed on its own.
#   scripts/fresh-root.sh [MIRROR]
# MIRROR defaults to the first Debian mirror of this machine's apt sources. Run as root;
# needs debootstrap (installed when missing). The root is made under a fresh temporary
# folder and removed afterwards unless FRESH_ROOT_KEEP=1; the log and the timings are
# printed and kept in build/fresh-root.log.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
shared=$(cd "$root/../shared" && pwd)

mirror=${1:-$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null |
  sed -n -e 's/^URIs:[[:space:]]*\(http[^[:space:]]*\/debian\)\/*$/\1/p' \
         -e 's/^deb[[:space:]]\{1,\}\(http[^[:space:]]*\/debian\)\/*[[:space:]]\{1,\}bookworm[[:space:]].*/\1/p' |
  head -n 1)}
[ -n "$mirror" ] || { echo "fresh-root: no Debian mirror in the apt sources; pass one" >&2; exit 2; }

command -v debootstrap >/dev/null 2>&1 || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
}

mkdir -p "$root/build"
log="$root/build/fresh-root.log"
: > "$log"
say() { echo "fresh-root: $*" | tee -a "$log"; }

work=$(mktemp -d)
chroot_dir="$work/root"
mounted=""
cleanup() {
  # Deepest first; a recursive bind needs a recursive unmount.
  for m in $mounted; do umount -R "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  if grep -q " $work/" /proc/mounts; then
    echo "fresh-root: mounts remain below $work; left in place" >&2
  elif [ "${FRESH_ROOT_KEEP:-0}" = 1 ]; then
    echo "fresh-root: root kept in $chroot_dir" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT INT TERM

say "debootstrap --variant=minbase bookworm from $mirror"
t0=$(date +%s)
debootstrap --variant=minbase bookworm "$chroot_dir" "$mirror" >>"$log" 2>&1
say "base system in $(($(date +%s) - t0)) s"

# The checkout as a fresh clone sees it (no build folders), beside a copy of shared/.
mkdir -p "$chroot_dir/work"
git clone -q --no-hardlinks "$root" "$chroot_dir/work/repo"
git -C "$chroot_dir/work/repo" checkout -q "$(git -C "$root" rev-parse HEAD)"
cp -a "$shared" "$chroot_dir/work/shared"
say "clone of $(git -C "$root" rev-parse --short HEAD) in /work/repo, shared/ in /work/shared"

cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
for m in proc sys dev; do
  case $m in
    proc) mount -t proc proc "$chroot_dir/proc" ;;
    sys) mount -t sysfs sys "$chroot_dir/sys" ;;
    dev) mount --rbind /dev "$chroot_dir/dev" && mount --make-rslave "$chroot_dir/dev" ;;
  esac
  mounted="$chroot_dir/$m $mounted"
done

status=0
for cmd in scripts/main.sh scripts/test.sh; do
  say "running sh $cmd"
  t0=$(date +%s)
  rc=0
  chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 ${CI:+CI=$CI} sh -c "cd /work/repo && sh $cmd" >>"$log" 2>&1 || rc=$?
  t=$(($(date +%s) - t0))
  say "sh $cmd ended with $rc after $((t / 60)) min $((t % 60)) s"
  [ "$rc" = 0 ] || status=1
done
grep -E '^(fresh-root|main):|tests passed|tests failed' "$log" || true
exit $status
