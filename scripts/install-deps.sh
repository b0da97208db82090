#!/usr/bin/env bash
# Installs the Debian packages both builds and the QEMU boots need. Safe to run again:
# it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu picolibc-aarch64-linux-gnu
  gnu-efi:arm64
  libc6-dev-arm64-cross newlib-source
  qemu-system-arm qemu-user qemu-efi-aarch64 u-boot-qemu valgrind
  mtools python3 python3-pefile sbsigntool openssl gdb-multiarch efitools swtpm swtpm-tools tpm2-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
