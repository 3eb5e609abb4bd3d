# Shared set-up of the QEMU guests: a Debian kernel, its modules and busybox,
# unpacked from their package files by scripts/qemu-guest (never installed
# on the host), packed into an initrd whose init runs a test's commands.
# Source it after setting qemu_test (the name in messages); it defines
#   fail MESSAGE            print and exit 1
#   find_guest_tools        sets qemu, guest (the unpacked packages), busybox,
#                           kernel, version
#   add_module NAME         copies a module and those it depends on into
#                           root/modules, in load order (order[])
#   add_program FILE        copies a dynamically linked program to root/bin
#                           and the shared libraries it loads (ldd) to
#                           their own paths under root
#   pack_initrd INIT_BODY   writes root/init (busybox set up, /proc, /sys,
#                           /dev, /tmp mounted, the modules loaded, then
#                           INIT_BODY, then power off) and initrd.gz
#   run_guest QEMU_ARGS...  boots the guest with these devices; its console
#                           goes to guest.log, the OMBREL lines to guest.txt
# All paths are relative to the current folder, the test's work folder.

fail() { echo "$qemu_test: $*" >&2; exit 1; }

guest_files=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/qemu-guest

find_guest_tools() {
  qemu=$(command -v qemu-system-x86_64) || fail "qemu-system-x86_64 is missing: run scripts/install-deps --tests"
  command -v cpio >/dev/null || fail "cpio is missing: run scripts/install-deps --tests"
  guest=$("$guest_files") || fail "no guest kernel: scripts/qemu-guest failed"
  busybox=$guest/bin/busybox
  # (The list is read whole first: grep -q leaving early would end busybox
  # with SIGPIPE, which pipefail takes for a missing applet.)
  local applets
  applets=$([ -x "$busybox" ] && "$busybox" --list) || applets=
  grep -qx insmod <<<"$applets" || fail "$busybox has no insmod"
  kernel=$(ls -1 "$guest"/boot/vmlinuz-* 2>/dev/null | sort -V | tail -n1) || true
  [ -n "$kernel" ] && [ -r "$kernel" ] || fail "no readable kernel image in $guest/boot"
  version=${kernel##*/vmlinuz-}
  [ -d "$guest/lib/modules/$version" ] || fail "no modules for kernel $version in $guest"
  mkdir -p root/{bin,dev,proc,sys,tmp,mnt,modules}
  cp "$busybox" root/bin/busybox
}

declare -A loaded=()
order=()
add_module() {
  local name=$1 dep
  [ -n "${loaded[$name]:-}" ] && return
  loaded[$name]=1
  local deps
  deps=$(/sbin/modinfo -b "$guest" -k "$version" -F depends "$name")
  for dep in ${deps//,/ }; do add_module "$dep"; done
  local file
  file=$(/sbin/modinfo -b "$guest" -k "$version" -n "$name")
  case $file in
    *.ko) cp "$file" "root/modules/$name.ko" ;;
    *.ko.xz) xz -dc "$file" >"root/modules/$name.ko" ;;
    *.ko.zst) zstd -qdc "$file" >"root/modules/$name.ko" ;;
    *.ko.gz) gzip -dc "$file" >"root/modules/$name.ko" ;;
    builtin|"") return ;;
    *) fail "module $name at $file" ;;
  esac
  order+=("$name")
}

add_program() {
  cp "$1" root/bin/
  local lib
  for lib in $(ldd "$1" | grep -o '/[^ ]*'); do
    mkdir -p "root$(dirname "$lib")"
    cp -L "$lib" "root$lib"
  done
}

pack_initrd() {
  cat >root/init <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
for m in ${order[*]}; do insmod /modules/\$m.ko || echo "OMBREL MODULE \$m failed"; done
$1
poweroff -f
INIT
  chmod +x root/init
  (cd root && find . | cpio -o -H newc --quiet | gzip -1) >initrd.gz
}

run_guest() {
  local status
  set +e
  timeout 480 "$qemu" -machine pc -accel tcg -m 256 -smp 1 -nographic -no-reboot -nodefaults \
    -serial stdio -kernel "$kernel" -initrd initrd.gz \
    -append "console=ttyS0 panic=-1 quiet loglevel=3" "$@" </dev/null >guest.log 2>&1
  status=$?
  set -e
  # The report lines, whatever console output stands before them.
  tr -d '\r' <guest.log | LC_ALL=C sed -n 's/^.*\(OMBREL \)/\1/p' >guest.txt
  [ $status -eq 0 ] || { cat guest.log; fail "QEMU ended with status $status"; }
}
