# Ondulo's everyday commands: `make run` builds and starts the program,
# `make test` builds and runs every test. Both install what they need first.
#
# Each target installs the Debian packages it needs (scripts/install-deps:
# only the missing ones), then calls CMakePresets.json's presets, which hold
# the build directories, build types and options (`cmake --list-presets all`
# lists them). Most targets run one workflow preset: `make check` is
# `cmake --workflow --preset check`, `make test-tsan` the workflow tsan.

# Build jobs and parallel tests: a workflow takes no -j, cmake --build and
# ctest read these.
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

# make install PREFIX=/usr; DESTDIR, when set, is read by the install itself.
PREFIX ?= /usr/local

# The plain build's, its tests and their formatting check included (make,
# make run and make install build those too); then what its tests run.
BUILD_PACKAGES := cmake g++ make ninja-build pkg-config juce-modules-source \
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev \
    libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
    libpng-dev libjpeg-dev librsvg2-bin fonts-liberation2 libsystemd-dev \
    libgtest-dev libtomlplusplus-dev clang-format
TEST_PACKAGES := xvfb xauth openbox xdotool imagemagick x11-utils dbus-daemon
PACKAGE_PACKAGES := dpkg-dev file
PACKAGE_TEST_PACKAGES := desktop-file-utils appstream lintian wmctrl
SANITIZE_PACKAGES := clang libclang-rt-14-dev llvm python3
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev \
    cmake ninja-build juce-modules-source dpkg-dev
WINDOWS_TEST_PACKAGES := wine64 wine xvfb xauth openbox xdotool imagemagick x11-utils \
    tesseract-ocr alsa-utils
BENCH_PACKAGES := libbenchmark-dev rt-tests gnuplot-nox xvfb xauth openbox x11-utils

# The packages of scripts/guest-run's emulated guest, and of RealtimeKit there.
GUEST_PACKAGES = $$(scripts/guest-deps --list)

.PHONY: all deps test-deps build run test test-unit check test-guest \
    test-sanitize test-tsan test-asan test-fuzz \
    install uninstall package test-package windows test-windows test-windows-guest \
    bench clean

all: build

deps:
	@scripts/install-deps $(BUILD_PACKAGES)

test-deps:
	@scripts/install-deps $(GUEST_PACKAGES)
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(PACKAGE_PACKAGES) \
	    $(PACKAGE_TEST_PACKAGES) $(SANITIZE_PACKAGES) $(WINDOWS_PACKAGES) $(WINDOWS_TEST_PACKAGES)

build: deps
	cmake --workflow --preset build

run: deps
	cmake --workflow --preset run

test: test-deps
	$(MAKE) test-unit
	$(MAKE) test-sanitize
	$(MAKE) test-package
	$(MAKE) test-windows

# The plain build and every test of it, the guest's included.
test-unit:
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(GUEST_PACKAGES)
	cmake --workflow --preset plain

# The everyday inner loop: the plain build and every test but the guest's,
# the sanitizers', the fuzzer's, the package's and the Windows build's (about
# a minute with the build warm; make test remains the whole truth).
check:
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES)
	cmake --workflow --preset check

# The tests against the real ALSA sequencer, in the test guest (make test runs them too).
test-guest:
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(GUEST_PACKAGES)
	cmake --workflow --preset guest

# Every test again under the sanitizers, and the sync input's fuzzer (see
# docs/reliability.md). The first report of a sanitizer fails the run (the
# test presets set the sanitizers' options). The stress test runs for
# ONDULO_STRESS_SECONDS (30) in each build.
test-sanitize:
	$(MAKE) test-tsan
	$(MAKE) test-asan
	$(MAKE) test-fuzz

# Every test under the thread sanitizer, the panel's included.
test-tsan:
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(SANITIZE_PACKAGES)
	cmake --workflow --preset tsan

# Every test under the address, leak and undefined-behaviour sanitizers.
test-asan:
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(SANITIZE_PACKAGES)
	cmake --workflow --preset asan

# The fuzzer of the sync input, built with clang: replays tests/fuzz/corpus,
# then explores for a minute, or for FUZZ_SECONDS (make test-fuzz
# FUZZ_SECONDS=3600 for an hour), which it reads as ONDULO_FUZZ_SECONDS.
test-fuzz:
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(SANITIZE_PACKAGES)
	$(if $(FUZZ_SECONDS),ONDULO_FUZZ_SECONDS=$(FUZZ_SECONDS)) cmake --workflow --preset fuzz

# Installs into $(PREFIX) (and under $(DESTDIR), if set); uninstall removes
# exactly what the last install put there.
install: deps
	cmake --preset plain -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build --preset install

uninstall:
	cmake --build --preset uninstall

# The .deb, built the way Debian builds its own packages (dpkg-buildflags'
# hardening flags, installed into /usr and stripped; see cmake/Package.cmake).
package:
	@scripts/install-deps $(BUILD_PACKAGES) $(PACKAGE_PACKAGES)
	cmake --workflow --preset package

# Validates the .deb, installs it with apt, starts Ondulo from its menu entry
# on a private desktop, closes it and removes the package again.
test-package:
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(PACKAGE_PACKAGES) $(PACKAGE_TEST_PACKAGES)
	cmake --workflow --preset test-package

# The Windows build, cross-compiled with MinGW-w64: a zip of Ondulo.exe, a
# README and the licence texts. The first configure cross-builds the image
# codecs once from Debian's sources (scripts/build-win-deps).
windows:
	@scripts/install-deps $(WINDOWS_PACKAGES)
	cmake --workflow --preset windows

# Unpacks the zip and runs its Ondulo.exe under Wine on a private display
# (tests/windows/wine-window-test); then, in the test guest, against the real
# ALSA sequencer through Wine's MIDI driver (tests/windows/wine-midi-test).
test-windows:
	@scripts/install-deps $(WINDOWS_PACKAGES) $(WINDOWS_TEST_PACKAGES) $(GUEST_PACKAGES)
	cmake --workflow --preset test-windows

# The guest's part alone, with the two tests on this machine that it needs.
test-windows-guest:
	@scripts/install-deps $(WINDOWS_PACKAGES) $(WINDOWS_TEST_PACKAGES) $(GUEST_PACKAGES)
	cmake --workflow --preset test-windows-guest

# The benchmarks: steadiness, timing and cost of the engine, each figure
# against a reference measured in the same run; prints one table and draws
# the plots into docs/ (bench/run tells the options).
bench:
	@scripts/install-deps $(BUILD_PACKAGES) $(BENCH_PACKAGES) $(GUEST_PACKAGES)
	cmake --workflow --preset bench

# Removes the build directory of every preset.
clean:
	cmake -P cmake/RemoveBuilds.cmake
