#!/usr/bin/env bash
# Boots a Debian kernel under QEMU (software emulation) with two emulated
# optical drives holding ISO images: an AHCI "QEMU DVD-ROM" and a
# virtio-scsi "QEMU CD-ROM". The guest's init runs our SG_IO test program,
# then `ombrel-cli read` of each drive's disc into an image; this script
# checks what they report against the images and the kernel.
# Usage: run-sgio-test.sh GUEST_PROGRAM WORK_FOLDER OMBREL_CLI
set -euo pipefail

guest_program=$1
work=$2
cli=$3
qemu_test=qemu_sgio_transport
source "$(dirname "$0")/guest-common.sh"
command -v genisoimage >/dev/null || fail "genisoimage is missing: run scripts/install-deps --tests"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
find_guest_tools
for m in sr_mod sg ahci virtio_pci virtio_scsi; do add_module "$m"; done
cp "$guest_program" root/bin/sgio-guest
add_program "$cli"
# Each drive's read: the image's digest by busybox, and the one ombrel-cli
# printed (a line "OMBREL READ <product> ..." per drive). The program runs
# from a copy in /tmp: run from the initrd itself, its start failed with
# "Text file busy" under this kernel.
pack_initrd '
for i in $(seq 1 100); do
  [ -e /dev/sr0 ] && [ -e /dev/sr1 ] && break
  sleep 0.1
done
/bin/sgio-guest
echo "OMBREL EXIT $?"
cp /bin/ombrel-cli /tmp/ombrel-cli
for sr in sr0 sr1; do
  product=$(sed "s/ *$//" /sys/block/$sr/device/model)
  if /tmp/ombrel-cli read -d /dev/$sr /tmp/read.iso >/tmp/read.log 2>&1; then
    echo "OMBREL READ $product ok $(sha256sum </tmp/read.iso | cut -d" " -f1) $(stat -c %s /tmp/read.iso)"
  else
    echo "OMBREL READ $product failed"
  fi
  sed "s/^/OMBREL READLOG $product: /" /tmp/read.log
  rm -f /tmp/read.iso /tmp/read.log
done'

# Two discs whose sector 16 (the primary volume descriptor) differ; the
# first holds enough data for many reads of the read command.
mkdir -p disc-a disc-b
echo "first disc" >disc-a/a.txt
head -c 3000000 /dev/urandom >disc-a/data.bin
echo "second disc" >disc-b/b.txt
genisoimage -quiet -V OMBREL_AHCI -o a.iso disc-a
genisoimage -quiet -V OMBREL_VIRTIO -o b.iso disc-b
sector16() { od -An -tx1 -v -j 32768 -N 2048 "$1" | tr -d ' \n' | tr 'a-f' 'A-F'; }

run_guest \
  -device ahci,id=ahci \
  -drive if=none,id=cd0,file=a.iso,format=raw,media=cdrom,readonly=on \
  -device ide-cd,bus=ahci.0,drive=cd0 \
  -device virtio-scsi-pci,id=vscsi \
  -drive if=none,id=cd1,file=b.iso,format=raw,media=cdrom,readonly=on \
  -device scsi-cd,bus=vscsi.0,drive=cd1
grep -q '^OMBREL END' guest.txt || { cat guest.log; fail "the guest program did not finish"; }
grep '^OMBREL ' guest.txt | grep -v '^OMBREL SECTOR16' | grep -v '^OMBREL TRACE' | grep -v '^OMBREL READLOG'

# Checks. A drive is found by its INQUIRY product text.
errors=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; errors=$((errors + 1)); fi; }
line() { grep "^OMBREL $1 $2 " guest.txt | head -n1; }
check "scan found both drives" "grep -q '^OMBREL SCAN ok count=2$' guest.txt"
for model in "QEMU DVD-ROM:a.iso" "QEMU CD-ROM:b.iso"; do
  product=${model%%:*}
  iso=${model#*:}
  drive=$(grep '^OMBREL DRIVE ' guest.txt | grep -F "$product" | head -n1 | cut -d' ' -f3)
  if [ -z "$drive" ]; then echo "FAILED: no drive answers as $product" >&2; errors=$((errors + 1)); continue; fi
  desc=$(line DRIVE "$drive")
  # The description's host:target:lun is the kernel's host:channel:target:lun without the channel.
  sysfs=$(echo "$desc" | sed -n 's/.* sysfs=\([0-9]*\):[0-9]*:\([0-9]*\):\([0-9]*\) .*/\1:\2:\3/p')
  check "$product address from the kernel ($sysfs)" "echo '$desc' | grep -q 'desc=$sysfs,/dev/sr[0-9]*: QEMU     $product'"
  check "$product selected" "line SELECT $drive | grep -q 'ok vendor=QEMU     product=$product'"
  check "$product ready" "line READY $drive | grep -q ' ok$'"
  check "$product medium detected" "line PROFILE $drive | grep -Eq 'ok 00(08|10)$'"
  check "$product disc information" "line DISCINFO $drive | grep -q 'ok status=2 sessions=1'"
  # A pressed disc: nothing to write or erase, no writer; the volume's size read from its descriptors.
  blocks=$(( $(stat -c %s "$iso") / 2048 ))
  check "$product media information" \
    "line MEDIA $drive | grep -Eq 'type=1 total=[0-9]+ free=0 writable=0 erasable=0 writer=0 readcdr=[01] volume=$blocks$'"
  check "$product sector 16 read back" "line SECTOR16 $drive | grep -q ' ok $(sector16 "$iso")$'"
  check "$product refuses the write with sense" "line WRITE $drive | grep -Eq 'refused (05/20/00 code=8192|07/27/00 code=9984)$'"
  # Medium removal prevented: the AHCI model answers 02/53/00, the SCSI model 05/53/02.
  check "$product locked tray stays shut" "line LOCKED-EJECT $drive | grep -Eq 'refused (02/53/00 code=21248|05/53/02 code=21250)$'"
  check "$product ejected" "line EJECT $drive | grep -q 'ok tur=not-ready 02/3A/0[0-2]'"
  check "$product loaded" "line LOAD $drive | grep -q 'ok ready$'"
  # ombrel-cli read through SG_IO: the image equals the disc's image, and
  # the digest it printed is the one of those bytes.
  digest=$(sha256sum "$iso" | cut -d' ' -f1)
  check "$product read into an image equal to $iso" \
    "grep -Fxq 'OMBREL READ $product ok $digest $(stat -c %s "$iso")' guest.txt"
  check "$product read printed the image's SHA-256" "grep -F 'OMBREL READLOG $product:' guest.txt | grep -q '$digest'"
done
check "trace begins with the engine version" "grep -q '^OMBREL TRACE Ombrel Recording Engine' guest.txt"
check "trace has the scan lines" "grep -q '^OMBREL TRACE /dev/sr0: 5 - ( ' guest.txt"
check "trace has command lines" "grep -Eq '^OMBREL TRACE [0-9]{2}:[0-9]{2}:[0-9]{3} READ \(10\) ' guest.txt"
if [ $errors -ne 0 ]; then
  echo "--- guest output ---" >&2
  tr -d '\r' <guest.log >&2
  fail "$errors checks failed"
fi
echo "qemu_sgio_transport: all checks passed"
