#!/usr/bin/env bash
# A boot disc proved by booting it. From Debian's boot loaders (ISOLINUX
# with its hybrid MBR code, a standalone GRUB on a FAT image for UEFI) one
# image is made with
#   ombrel-cli image --boot /isolinux/isolinux.bin --boot-info-table
#                    --boot-catalog /isolinux/boot.cat
#                    --efi-boot efi.img --hybrid --hybrid-mbr isohdpfx.bin
# whose boot menus print a marker on the serial console. Readers check it
# first (xorriso's El Torito and system area reports, fdisk, sgdisk, the
# files extracted), then QEMU boots it five ways: as a CD under SeaBIOS and
# OVMF, as a USB disk under SeaBIOS and OVMF, and burnt with burn-iso onto
# a virtual DVD-R, the medium file as a CD (whose boot entries info reads). Each boot ends when its marker
# shows (QEMU is then killed) or after a time limit.
# Usage: run-boot-test.sh OMBREL_CLI WORK_FOLDER
set -euo pipefail

cli=$1
work=$2
limit=${OMBREL_BOOT_WAIT:-120}  # seconds one boot may take (software emulation)

fail() { echo "qemu_boot_disc: $*" >&2; exit 1; }
need() { [ -e "$1" ] || fail "missing $1 (scripts/install-deps --tests installs it)"; }

isolinux_dir=/usr/lib/ISOLINUX
bios_modules=/usr/lib/syslinux/modules/bios
ovmf=/usr/share/ovmf/OVMF.fd
for f in "$isolinux_dir/isolinux.bin" "$isolinux_dir/isohdpfx.bin" "$bios_modules/ldlinux.c32" "$ovmf" \
         /usr/lib/grub/x86_64-efi/normal.mod; do
  need "$f"
done
for tool in qemu-system-x86_64 grub-mkstandalone mkfs.vfat mmd mcopy xorriso fdisk sgdisk; do
  command -v "$tool" >/dev/null || fail "missing $tool (scripts/install-deps --tests installs it)"
done

rm -rf "$work"
mkdir -p "$work/src/isolinux" "$work/src/docs"
cd "$work"

# --- Fixtures, from the installed packages ---
cp "$isolinux_dir/isolinux.bin" "$bios_modules/ldlinux.c32" src/isolinux/
# ISOLINUX echoes the label it loads on the serial console (SAY and DISPLAY
# text does not reach it): the marker is the default label's name, which
# only the disc's own isolinux.cfg gives.
cat >src/isolinux/isolinux.cfg <<'EOF'
SERIAL 0 115200
DEFAULT OMBREL-BIOS-MARKER
PROMPT 0
EOF
head -c 300000 /dev/urandom >src/docs/data.bin
echo "a file beside the boot loaders" >src/docs/readme.txt
cp src/isolinux/isolinux.bin isolinux.orig

cat >grub.cfg <<'EOF'
serial --unit=0 --speed=115200
terminal_output serial console
echo OMBREL-EFI-MARKER
sleep 600
EOF
grub-mkstandalone -O x86_64-efi -o BOOTX64.EFI --locales= --fonts= --themes= \
  --install-modules="normal serial terminal echo sleep test configfile" --modules="serial terminal" \
  "boot/grub/grub.cfg=grub.cfg" || fail "grub-mkstandalone failed"
efi_kb=$(( ($(stat -c %s BOOTX64.EFI) / 1024) + 512 ))
mkfs.vfat -C efi.img "$efi_kb" >/dev/null || fail "mkfs.vfat failed"
mmd -i efi.img ::EFI ::EFI/BOOT
mcopy -i efi.img BOOTX64.EFI ::EFI/BOOT/BOOTX64.EFI

# --- The image ---
SOURCE_DATE_EPOCH=1700000000 "$cli" image -o boot.iso -V BOOTTEST --boot /isolinux/isolinux.bin --boot-info-table \
  --boot-catalog /isolinux/boot.cat --efi-boot efi.img --hybrid --hybrid-mbr "$isolinux_dir/isohdpfx.bin" src/isolinux src/docs >cli.log 2>&1 ||
  { cat cli.log; fail "ombrel-cli image failed"; }
cmp -s src/isolinux/isolinux.bin isolinux.orig || fail "the boot image file itself was changed"

# --- What readers see ---
size=$(stat -c %s boot.iso)
[ $((size % 1048576)) -eq 0 ] || fail "a hybrid image is whole MiB, this one has $size bytes"

xorriso -indev boot.iso -report_el_torito plain >eltorito.txt 2>&1 || { cat eltorito.txt; fail "xorriso -report_el_torito"; }
grep -Eq "El Torito boot img :   1  BIOS  y   none  0x0000  0x00      4 " eltorito.txt ||
  { cat eltorito.txt; fail "no BIOS no-emulation entry loading 4 sectors"; }
grep -Eq "El Torito boot img :   2  UEFI  y   none  0x0000  0x00 " eltorito.txt ||
  { cat eltorito.txt; fail "no UEFI entry"; }
grep -q "El Torito img path :   1  /isolinux/isolinux.bin" eltorito.txt ||
  { cat eltorito.txt; fail "the BIOS entry is not the disc's own /isolinux/isolinux.bin"; }
grep -q "El Torito cat path : /isolinux/boot.cat" eltorito.txt ||
  { cat eltorito.txt; fail "the boot catalog is not the file /isolinux/boot.cat"; }
xorriso -indev boot.iso -report_el_torito as_mkisofs >mkisofs.txt 2>&1 || { cat mkisofs.txt; fail "as_mkisofs"; }
grep -q -- "-boot-info-table" mkisofs.txt || { cat mkisofs.txt; fail "xorriso finds no boot info table"; }

xorriso -indev boot.iso -report_system_area plain >sysarea.txt 2>&1 || { cat sysarea.txt; fail "-report_system_area"; }
grep -Eq "^MBR partition +: +1 +0x00 +0xee +1 " sysarea.txt || { cat sysarea.txt; fail "no protective MBR partition"; }
grep -Eq "^MBR partition +: +2 +0x00 +0xef " sysarea.txt || { cat sysarea.txt; fail "no MBR EFI partition"; }
grep -Eq "^GPT type GUID +: +2 +28732ac11ff8d211ba4b00a0c93ec93b" sysarea.txt ||
  { cat sysarea.txt; fail "no GPT EFI system partition"; }
grep -Eq "^System area summary: MBR isohybrid .*GPT" sysarea.txt ||
  { cat sysarea.txt; fail "the system area is not an ISOLINUX hybrid MBR with a GPT"; }

LC_ALL=C fdisk -l boot.iso >fdisk.txt 2>&1 || { cat fdisk.txt; fail "fdisk -l"; }
grep -q "boot.iso2 .* EFI" fdisk.txt || { cat fdisk.txt; fail "fdisk sees no EFI partition"; }
sgdisk -p boot.iso >sgdisk.txt 2>&1 || { cat sgdisk.txt; fail "sgdisk -p"; }
grep -Eq "^ +2 .* EF00 +EFI boot" sgdisk.txt || { cat sgdisk.txt; fail "sgdisk sees no EFI system partition"; }
sgdisk -v boot.iso >verify.txt 2>&1 || true
grep -q "CRC" verify.txt && { cat verify.txt; fail "sgdisk finds a bad CRC"; }

# The EFI partition is the EFI image, byte for byte.
start=$(sgdisk -i 2 boot.iso | sed -n 's/^First sector: \([0-9]*\).*/\1/p')
dd if=boot.iso bs=512 skip="$start" count=$(( $(stat -c %s efi.img) / 512 )) status=none | cmp -s - efi.img ||
  fail "the EFI partition is not the EFI image"

# Files read back exactly; the disc's isolinux.bin is the file with its
# boot information table (bytes 8-63).
rm -rf out && mkdir out
xorriso -osirrox on -indev boot.iso -extract / out >/dev/null 2>&1 || fail "xorriso cannot extract the image"
chmod -R u+w out
for f in docs/data.bin docs/readme.txt isolinux/isolinux.cfg isolinux/ldlinux.c32; do
  cmp -s "out/$f" "src/$f" || fail "$f reads back wrong"
done
cmp -s <(head -c 8 out/isolinux/isolinux.bin) <(head -c 8 isolinux.orig) &&
  cmp -s <(tail -c +65 out/isolinux/isolinux.bin) <(tail -c +65 isolinux.orig) ||
  fail "isolinux.bin differs outside its boot information table"
# The catalog file is the catalog's sector.
catalog=$(sed -n 's/^El Torito catalog *: *\([0-9]*\) .*/\1/p' eltorito.txt)
dd if=boot.iso bs=2048 skip="$catalog" count=1 status=none | cmp -s - out/isolinux/boot.cat ||
  fail "/isolinux/boot.cat is not the boot catalog's sector"

# --- Boots ---
# boot NAME MARKER QEMU-ARGS...: true when MARKER shows on the serial port.
boot() {
  local name=$1 marker=$2
  shift 2
  : >"$name.serial"
  qemu-system-x86_64 -machine pc,accel=tcg -m 512 -display none -monitor none -no-reboot \
    -serial "file:$name.serial" "$@" >"$name.qemu" 2>&1 &
  local pid=$! waited=0
  while ! grep -q "$marker" "$name.serial" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge $((limit * 10)) ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo "--- $name: serial console ---" >&2
      tail -c 2000 "$name.serial" | tr -d '\033' >&2 || true
      cat "$name.qemu" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$name: booted ($((waited / 10)) s)"
}

usb() { echo -drive "if=none,id=stick,format=raw,file=$1,snapshot=on" -device qemu-xhci \
             -device usb-storage,drive=stick,bootindex=1; }

failed=0
boot cd-bios OMBREL-BIOS-MARKER -cdrom boot.iso -boot d || failed=1
boot cd-uefi OMBREL-EFI-MARKER -bios "$ovmf" -cdrom boot.iso || failed=1
# shellcheck disable=SC2046
boot usb-bios OMBREL-BIOS-MARKER $(usb boot.iso) || failed=1
# shellcheck disable=SC2046
boot usb-uefi OMBREL-EFI-MARKER -bios "$ovmf" $(usb boot.iso) || failed=1

"$cli" --virtual-drive dvd.img:dvd-r burn-iso -d dvd.img boot.iso >burn.log 2>&1 ||
  { cat burn.log; fail "burn-iso onto a virtual DVD-R failed"; }
boot dvd-bios OMBREL-BIOS-MARKER -cdrom dvd.img -boot d || failed=1
# What info reads back of the disc's boot catalog.
"$cli" --virtual-drive dvd.img info -d dvd.img >info.txt 2>&1 || { cat info.txt; fail "info failed"; }
grep -q "^  1: BIOS, no emulation, 4 sectors loaded, at sector [0-9]" info.txt &&
  grep -q "^  2: UEFI, no emulation, [0-9]* sectors loaded, at sector 150$" info.txt ||
  { cat info.txt; fail "info does not show the disc's boot entries"; }

[ $failed -eq 0 ] || fail "not every boot showed its marker"
echo "qemu_boot_disc: all five boots showed their markers"
