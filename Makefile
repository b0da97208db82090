# Entry points: `make test` and `make run` work alone on a fresh Debian 12 machine. The README's
# "Make targets" lists every target and variable.
BOARD ?= zynqmp
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

HOST_DIR := build/host
HOST_CLANG_DIR := build/host-clang
TARGET_DIR := build/aarch64
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 2
FUZZ_TARGETS ?=
STAMP := build/.deps-installed

.PHONY: all deps build host host-clang target test fuzz fuzz-build run picture install clean bench u-boot-zcu102

all: build

deps: $(STAMP)
$(STAMP): scripts/install-deps.sh
	./scripts/install-deps.sh
	@mkdir -p build && touch $@

$(HOST_DIR)/build.ninja: | $(STAMP)
	cmake -S . -B $(HOST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug

$(TARGET_DIR)/build.ninja: | $(STAMP)
	cmake -S . -B $(TARGET_DIR) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake

# The host code once more with clang, so that a fault one compiler happens to hide (the order in
# which it evaluates arguments, say) shows in the other's run of the host tests.
$(HOST_CLANG_DIR)/build.ninja: | $(STAMP)
	cmake -S . -B $(HOST_CLANG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQM_BIN_DIR=$(CURDIR)/$(HOST_CLANG_DIR)/bin

target: $(TARGET_DIR)/build.ninja
	cmake --build $(TARGET_DIR) -j $(JOBS)

host: $(HOST_DIR)/build.ninja
	cmake --build $(HOST_DIR) -j $(JOBS)

# Only what its tests run: the tools the boots use come from the first build.
host-clang: $(HOST_CLANG_DIR)/build.ninja
	cmake --build $(HOST_CLANG_DIR) -j $(JOBS) --target host-checks

# The host build packs boot images, so the target comes first.
build: target
	$(MAKE) host

# TF-A and U-Boot for the emulated ZCU102, from Debian's source packages; built once per
# package versions and changes in tools/u-boot-zcu102 (its script keeps the cache), so the
# rule runs again only when those files change. Its makes take their own jobs, not this one's.
UBOOT_ZCU102 := build/fixtures/u-boot-zcu102
u-boot-zcu102: $(UBOOT_ZCU102)/complete
$(UBOOT_ZCU102)/complete: $(wildcard tools/u-boot-zcu102/*) | $(STAMP)
	MAKEFLAGS= tools/u-boot-zcu102/build.sh build/firmware-cache $(UBOOT_ZCU102) $(JOBS)

# The boots in QEMU run once, with the GCC build's tools, and so do the tests of the cross
# build's routines under the user-mode emulator (label cross). The clang build makes the fuzz
# targets too, not run, without the fuzzer's coverage (the fuzz build's), so that a change that
# breaks them shows here and not first in a fuzzing run. The firmware builds beside the loaders
# and the host build: its fetching, unpacking and configuring keep one core at most, and the
# other takes the compiles.
test: | $(STAMP)
	$(MAKE) -j2 build u-boot-zcu102
	$(MAKE) host-clang
	cd $(HOST_DIR) && ctest --output-on-failure -j $(JOBS)
	cd $(HOST_CLANG_DIR) && ctest --output-on-failure -j $(JOBS) -LE 'boot|cross'

$(FUZZ_DIR)/build.ninja: | $(STAMP)
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQM_FUZZ=ON

# Every fuzz target (or those in FUZZ_TARGETS) for FUZZ_SECONDS, FUZZ_JOBS at a time; the
# cross build's test programs are among the seeds.
fuzz-build: $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzing

fuzz: target fuzz-build
	scripts/fuzz.py $(FUZZ_DIR) $(FUZZ_TARGETS) --seconds $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS) \
	  --image-tool $(FUZZ_DIR)/bin/quillmark-image

# Measurements, never part of `make test`: every executable bench/*.sh in turn, each printing its
# figures side by side with what they are measured against.
bench: build
	@for script in bench/*.sh; do [ ! -x "$$script" ] || "$$script" || exit 1; done

# The demo: a boot image packed from the manifest in the tree, booted on the emulated board.
DEMO_IMAGE := build/demo-$(BOARD).efi
RUN_FLAGS_qemu-virt := --firmware edk2
# FIRMWARE picks the board's firmware: on zynqmp, u-boot boots the demo on TF-A and U-Boot from
# an SD card; on qemu-virt, edk2 or u-boot.
FIRMWARE ?=
RUN_FIRMWARE := $(if $(FIRMWARE),--firmware $(FIRMWARE))

run: build $(if $(filter zynqmp/u-boot,$(BOARD)/$(FIRMWARE)),u-boot-zcu102)
	build/bin/quillmark-image build build/fixtures/demo.manifest -o $(DEMO_IMAGE) --board $(BOARD)
	build/bin/quillmark-qemu $(DEMO_IMAGE) --board $(BOARD) $(or $(RUN_FIRMWARE),$(RUN_FLAGS_$(BOARD))) \
	  --map build/demo-$(BOARD).svg

# The picture the README shows, committed as docs/demo-zynqmp.svg: the demo's hand-off on zynqmp.
# A boot test fails when it is no longer what the demo draws.
picture: build
	build/bin/quillmark-image build build/fixtures/demo.manifest -o build/demo-zynqmp.efi --board zynqmp
	build/bin/quillmark-qemu build/demo-zynqmp.efi --board zynqmp --map docs/demo-zynqmp.svg

# Both configurations install their part (cmake/install_rules.cmake).
install: build
	DESTDIR=$(DESTDIR) cmake --install $(TARGET_DIR) --prefix $(PREFIX)
	DESTDIR=$(DESTDIR) cmake --install $(HOST_DIR) --prefix $(PREFIX)

clean:
	rm -rf build
