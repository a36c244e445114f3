# The two commands: `make run` and `make test`. Both install what is missing first.
PRESET ?= dev
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)

# Compiler cache shared by every checkout of the tree on this machine (paths made relative to it).
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all deps configure build test run screenshots bench sanitize format clean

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
