# The two commands: `make run` and `make test`. Both install what is missing first.
PRESET ?= dev
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)

# Compiler cache shared by every checkout of the tree on this machine (paths made relative to it).
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all deps configure build test run screenshots bench sanitize asan-ci-build asan-ci-test tsan-ci-build \
        tsan-ci-test format clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 $(TEST_ARGS)

run: build
	@if [ -x $(BUILD)/bin/Tonalith ]; then exec $(BUILD)/bin/Tonalith; \
	else echo "Tonalith is not built yet in this tree."; exit 1; fi

screenshots: build
	@cmake --build $(BUILD) --target screenshots
	@echo "Screenshots are in build/screenshots/"

bench:
	@$(MAKE) build PRESET=bench
	@for b in build/bench/bench/*; do [ -x "$$b" ] && "$$b"; done

# What CI runs under AddressSanitizer + UBSan: the readers (every fuzz target on its corpus), the
# plug-ins and the host. `make sanitize` runs every test of both sanitizer builds.
ASAN_CI_DIRS := mfxhost plugins/frame plugins/shared plugins/accomp plugins/cyclet plugins/evenor \
                plugins/kinetra plugins/tabrix
asan-ci-build:
	@$(MAKE) configure PRESET=asan
	@cmake --build build/asan -j $(JOBS) --target $(addsuffix /all,$(ASAN_CI_DIRS)) \
	  $$(ninja -C build/asan -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzz\): phony$$/\1/p')

asan-ci-test:
	cd build/asan && ctest --output-on-failure -j $(JOBS) --timeout 600 -L fuzz -LE fuzzing
	@for d in $(ASAN_CI_DIRS); do \
	  (cd build/asan/$$d && ctest --output-on-failure -j $(JOBS) --timeout 600 -LE fuzz) || exit 1; done

# What CI runs under ThreadSanitizer: the programs with threaded and stress tests (label threads) of
# the host, the frame, the shared code and the accompaniment, and the canaries that prove it reports.
tsan-ci-build:
	@$(MAKE) configure PRESET=tsan
	@cmake --build build/tsan -j $(JOBS) --target threads_tests

tsan-ci-test:
	cd build/tsan && ctest --output-on-failure -j $(JOBS) --timeout 600 -L threads

# Both sanitizer builds with every test: AddressSanitizer + UBSan (clang, fuzz targets included)
# and ThreadSanitizer (gcc).
sanitize:
	@$(MAKE) test PRESET=asan
	@$(MAKE) test PRESET=tsan

# Formats every C++ file the repository tracks with .clang-format.
format:
	@git ls-files '*.cpp' '*.h' | xargs -P $(JOBS) -n 50 clang-format -i

clean:
	rm -rf build
