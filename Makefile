# Ondulo's everyday commands: `make run` builds and starts the program,
# `make test` builds and runs every test. Both install what they need first.
#
# The builds themselves are CMakePresets.json's presets (`cmake --list-presets
# all` lists them); each has its own build directory, named here for the
# targets that look into them.

BUILD_DIR := build
TSAN_DIR := build-tsan
ASAN_DIR := build-asan
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 60
PKG_DIR := build-pkg
PREFIX ?= /usr/local
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# The one version, from CMakeLists.txt's project(); CMake passes it on to the
# code and the data files.
ONDULO_VERSION := $(shell awk '/^project.Ondulo VERSION / { print $$3 }' CMakeLists.txt)

BUILD_PACKAGES := cmake g++ make ninja-build pkg-config juce-modules-source \
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev \
    libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
    libpng-dev libjpeg-dev librsvg2-bin fonts-liberation2 libsystemd-dev
TEST_PACKAGES := libgtest-dev clang-format xvfb xauth openbox xdotool imagemagick x11-utils dbus-daemon
PACKAGE_PACKAGES := dpkg-dev file
PACKAGE_TEST_PACKAGES := desktop-file-utils appstream lintian wmctrl
SANITIZE_PACKAGES := clang libclang-rt-14-dev llvm
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev \
    cmake ninja-build juce-modules-source dpkg-dev
WINDOWS_TEST_PACKAGES := wine64 wine xvfb xauth openbox xdotool imagemagick x11-utils \
    tesseract-ocr alsa-utils

.PHONY: all deps test-deps configure build run test test-unit test-tsan clean \
    test-sanitize test-asan test-fuzz \
    install uninstall package test-package test-guest windows test-windows test-windows-guest check

all: build

deps:
	@scripts/install-deps $(BUILD_PACKAGES)

test-deps:
	@scripts/install-deps $$(scripts/guest-deps --list)
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(PACKAGE_PACKAGES) \
	    $(PACKAGE_TEST_PACKAGES) $(SANITIZE_PACKAGES) $(WINDOWS_PACKAGES) $(WINDOWS_TEST_PACKAGES)

$(BUILD_DIR)/CMakeCache.txt:
	cmake --preset plain -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD_DIR)/CMakeCache.txt

build: deps configure
	cmake --build --preset plain -j $(JOBS)

run: build
	$(BUILD_DIR)/src/ondulo

test: test-deps
	$(MAKE) test-unit
	$(MAKE) test-sanitize
	$(MAKE) test-package
	$(MAKE) test-windows

# The everyday inner loop: the plain build and every test but the guest's,
# the sanitizers', the fuzzer's, the package's and the Windows build's (about
# a minute with the build warm; make test remains the whole truth).
check: configure
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES)
	cmake --build --preset plain -j $(JOBS)
	ctest --preset check -j $(JOBS)

test-unit: configure
	cmake --build --preset plain -j $(JOBS)
	ctest --preset plain -j $(JOBS)

# Every test again under the sanitizers, and the sync input's fuzzer (see
# docs/reliability.md). The first report of a sanitizer fails the run (the
# test presets set the sanitizers' options). The stress test runs for
# ONDULO_STRESS_SECONDS (30) in each build, the fuzzer explores for FUZZ_SECONDS.
test-sanitize:
	$(MAKE) test-tsan
	$(MAKE) test-asan
	$(MAKE) test-fuzz

# Every test under the thread sanitizer, the panel's included.
test-tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Every test under the address, leak and undefined-behaviour sanitizers.
test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The fuzzer of the sync input, built with clang: replays tests/fuzz/corpus,
# then explores for FUZZ_SECONDS (make test-fuzz FUZZ_SECONDS=3600 for a long run).
test-fuzz:
	cmake --preset fuzz -DONDULO_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz

# Installs into $(PREFIX) (and under $(DESTDIR), if set); uninstall removes
# exactly what the last install put there.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

uninstall:
	@test -f $(BUILD_DIR)/install_manifest.txt || { echo "Nothing installed from $(BUILD_DIR)"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD_DIR)/install_manifest.txt | xargs -d '\n' rm -f --

# The .deb is built the way Debian builds its own packages: with dpkg's
# hardening flags, installed into /usr and stripped (see cmake/Package.cmake).
# A preset cannot run dpkg-buildflags, so they come in the environment of the
# first configure, from which CMake keeps them in the cache.
PKG_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g \
    DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get

$(PKG_DIR)/CMakeCache.txt:
	CFLAGS="$$($(PKG_FLAGS) CPPFLAGS) $$($(PKG_FLAGS) CFLAGS)" \
	CXXFLAGS="$$($(PKG_FLAGS) CPPFLAGS) $$($(PKG_FLAGS) CXXFLAGS)" \
	LDFLAGS="$$($(PKG_FLAGS) LDFLAGS)" \
	cmake --preset package

package: deps
	@scripts/install-deps $(PACKAGE_PACKAGES)
	$(MAKE) $(PKG_DIR)/CMakeCache.txt
	cmake --build --preset package -j $(JOBS)
	cpack --preset package

# Validates the .deb, installs it with apt, starts Ondulo from its menu entry
# on a private desktop, closes it and removes the package again.
test-package: package
	@scripts/install-deps $(PACKAGE_TEST_PACKAGES)
	scripts/test-package $(PKG_DIR)

# The tests against the real ALSA sequencer, in the test guest (make test runs them too).
test-guest: test-deps configure
	cmake --build --preset plain -j $(JOBS)
	ctest --preset guest

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(PKG_DIR) $(WIN_DIR)

# The Windows build, cross-compiled with MinGW-w64: $(WIN_ZIP)
# holds Ondulo.exe, a README and the licence texts. The image codecs are
# cross-built once into $(WIN_DIR)/deps from Debian's sources (where the
# windows preset looks for them); the JUCE package is found by its directory,
# as the toolchain looks for packages among the Windows ones only.
WIN_DIR := build-win
WIN_NAME := Ondulo-$(ONDULO_VERSION)-windows-x64
WIN_ZIP := $(WIN_DIR)/$(WIN_NAME).zip

windows:
	@scripts/install-deps $(WINDOWS_PACKAGES)
	JOBS=$(JOBS) scripts/build-win-deps $(WIN_DIR)/deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	cpack --preset windows
	cp $(WIN_DIR)/ondulo/package/$(notdir $(WIN_ZIP)) $(WIN_ZIP)

# Unpacks the zip and runs its Ondulo.exe under Wine on a private display
# (tests/windows/wine-window-test); then, in the test guest, against the real
# ALSA sequencer through Wine's MIDI driver (tests/windows/wine-midi-test).
test-windows: windows
	@scripts/install-deps $(WINDOWS_TEST_PACKAGES)
	tests/windows/check-zip $(WIN_ZIP) $(WIN_DIR)/unpacked
	scripts/gui-session tests/windows/wine-window-test \
	    $(WIN_DIR)/unpacked/$(WIN_NAME)/Ondulo.exe $(WIN_DIR)/wine
	$(MAKE) test-windows-guest

# Wine in the guest needs more memory than the other guest tests, and the
# kernel must hide SMAP from it: under QEMU's emulation Wine is killed at once
# otherwise. It reuses the prefix that the host test made, in a throw-away layer.
test-windows-guest:
	@scripts/install-deps $(WINDOWS_TEST_PACKAGES) $$(scripts/guest-deps --list)
	GUEST_MEM=2048 GUEST_APPEND=clearcpuid=smap scripts/guest-run --timeout 1500 --rw $(WIN_DIR)/wine/screenshots -- \
	    scripts/gui-session tests/windows/wine-midi-test \
	    $(WIN_DIR)/unpacked/$(WIN_NAME)/Ondulo.exe $(WIN_DIR)/wine

# The benchmarks: steadiness, timing and cost of the engine, each figure
# against a reference measured in the same run; prints one table and draws
# the plots into docs/ (bench/run tells the options).
BENCH_DIR := build-bench
BENCH_PACKAGES := libbenchmark-dev libgtest-dev rt-tests gnuplot-nox xvfb xauth openbox x11-utils

.PHONY: bench
bench:
	@scripts/install-deps $(BUILD_PACKAGES) $(BENCH_PACKAGES)
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bench/run $(BENCH_DIR)
