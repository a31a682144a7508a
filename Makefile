# The README's two commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
PREFIX ?= /usr/local

.PHONY: deps configure build run test bench fuzz sanitize install clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/ostrel

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	BUILD_DIR=$(BUILD_DIR) bash bench/run-all.sh

# Fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer, FUZZ_SECONDS (60) each.
fuzz:
	JOBS=$(JOBS) bash scripts/fuzz.sh

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, threaded parts under ThreadSanitizer.
sanitize:
	JOBS=$(JOBS) bash scripts/sanitize.sh

# The program with its desktop entry, icon and workflow file types (PREFIX=/usr/local by default).
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)
