# Ondulo's everyday commands: `make run` builds and starts the program,
# `make test` builds and runs every test. Both install what they need first.

BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

BUILD_PACKAGES := cmake g++ make ninja-build pkg-config juce-modules-source \
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev \
    libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
    libpng-dev libjpeg-dev
TEST_PACKAGES := libgtest-dev xvfb xauth openbox xdotool imagemagick x11-utils

.PHONY: all deps test-deps configure build run test test-unit test-tsan clean

all: build

deps:
	@scripts/install-deps $(BUILD_PACKAGES)

test-deps:
	@scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES)

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD_DIR)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/ondulo

test: test-deps
	$(MAKE) test-unit
	$(MAKE) test-tsan

test-unit: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The engine and the ports again, every thread under the thread sanitizer.
test-tsan:
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDULO_GUI=OFF -DONDULO_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR)
