#!/usr/bin/env bash
# Builds the firmware a ZCU102 boots the loader with, for QEMU's xlnx-zcu102: TF-A's BL31,
# U-Boot, and one device tree per RAM size the runner offers, from Debian's source packages and
# the changes beside this script.
#
#   build.sh CACHE OUT JOBS
#
# The result lies in CACHE under a key made of the package versions and the files beside this
# script; OUT becomes a link to it. With that key already built nothing is fetched or built.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cache="$(mkdir -p "$1" && cd "$1" && pwd)"
out="$2"
jobs="$3"

# The versions are pinned: the same tree builds the same firmware.
tfa_version=2.8.0+dfsg-1
uboot_version=2023.01+dfsg-2+deb12u3
ram_mib=(1024 2048)

key="$( { echo "$tfa_version $uboot_version ${ram_mib[*]}"; cat "$here"/*; } | sha256sum | cut -c1-16)"
result="$cache/$key"
link() { mkdir -p "$(dirname "$out")" && ln -sfn "$result" "$out"; }
if [ -f "$result/complete" ]; then
  # Newer than the files it was built from, for make.
  touch "$result/complete"
  link
  exit 0
fi

started=$SECONDS
work="$cache/work"
rm -rf "$work" "$result"
mkdir -p "$work" "$cache/sources"

source "$here/../../scripts/debian_source.sh"
fetch() {
  local dsc
  dsc=$(debian_source "$cache" "$1" "$2")
  dpkg-source --no-check -x "$dsc" "$work/$1" >/dev/null
}
fetch arm-trusted-firmware "$tfa_version"
fetch u-boot "$uboot_version"
for patch in "$here"/tf-a-*.patch; do patch -s -p1 -d "$work/arm-trusted-firmware" <"$patch"; done
for patch in "$here"/u-boot-*.patch; do patch -s -p1 -d "$work/u-boot" <"$patch"; done

export CROSS_COMPILE=aarch64-linux-gnu-
# U-Boot's build date, printed at start-up: fixed, so a rebuild gives the same U-Boot.
export SOURCE_DATE_EPOCH=1700000000

# TF-A's own start-up, without a first-stage loader before it. binutils 2.40 makes the warning
# about BL31's one writable and executable segment fatal; TF-A takes the flag that silences it
# from the environment. BL31 prints its build string; left alone, TF-A takes it from the git
# repository around its sources, which is ours when the cache lies in the tree.
TF_LDFLAGS=--no-warn-rwx-segments make -s -C "$work/arm-trusted-firmware" -j "$jobs" \
  PLAT=zynqmp RESET_TO_BL31=1 BUILD_STRING="$tfa_version" bl31

ub="$work/u-boot-build"
mkdir -p "$ub"
# The changes go onto the defconfig before kconfig resolves it, as if the defconfig said them: an
# option turned off then takes the defaults it implies with it.
"$work/u-boot/scripts/kconfig/merge_config.sh" -m -O "$ub" \
  "$work/u-boot/configs/xilinx_zynqmp_virt_defconfig" "$here/u-boot.config" >/dev/null
make -s -C "$work/u-boot" O="$ub" olddefconfig
# The changed options must have taken: an option that kconfig dropped silently would leave a
# driver that waits for the PMU, or one the emulated board has no use for.
for option in $(sed -n 's/^# \(CONFIG_[A-Z0-9_]*\) is not set$/\1/p' "$here/u-boot.config"); do
  if grep -q "^$option=" "$ub/.config"; then
    echo "build.sh: $option is still set" >&2
    exit 1
  fi
done
make -s -C "$work/u-boot" O="$ub" -j "$jobs" u-boot

mkdir -p "$result.new"
cp "$work/arm-trusted-firmware/build/zynqmp/release/bl31/bl31.elf" "$result.new/bl31.elf"
cp "$ub/u-boot" "$result.new/u-boot.elf"
for mib in "${ram_mib[@]}"; do
  cpp -nostdinc -undef -x assembler-with-cpp -I "$work/u-boot/arch/arm/dts" -I "$work/u-boot/include" \
    -DRAM_BYTES="$(printf '%#x' $((mib << 20)))" "$here/zcu102-qemu.dts" |
    "$ub/scripts/dtc/dtc" -q -I dts -O dtb -o "$result.new/zcu102-ram$mib.dtb" -
done
# What the runner needs to find and check the firmware's constant memory: the linked range of
# U-Boot's code and read-only data and of its memory map's list head, and BL31's code and
# read-only data.
symbol() { aarch64-linux-gnu-nm "$1" | awk -v name="$2" '$3 == name { print "0x" $1 }'; }
section_end() {
  local fields
  read -r -a fields < <(aarch64-linux-gnu-readelf -SW "$1" 2>/dev/null | sed -n "s/^ *\[ *[0-9]*\] $2 //p")
  printf '%#x\n' $((0x${fields[1]} + 0x${fields[3]}))
}
cat >"$result.new/layout" <<EOF
u-boot-code $(symbol "$ub/u-boot" _start) $(section_end "$ub/u-boot" .rodata)
u-boot-memory-map $(symbol "$ub/u-boot" efi_mem)
bl31-code $(symbol "$result.new/bl31.elf" __TEXT_START__) $(symbol "$result.new/bl31.elf" __RODATA_END__)
EOF
touch "$result.new/complete"
mv "$result.new" "$result"
rm -rf "$work"
link
echo "build.sh: firmware built in $((SECONDS - started)) s with $jobs jobs: $result"
