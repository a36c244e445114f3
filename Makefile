# The two commands: `make run` and `make test`. Both install what is missing first.
PRESET ?= dev
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)

.PHONY: all deps configure build test run screenshots bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@if [ -x $(BUILD)/bin/Tonalith ]; then exec $(BUILD)/bin/Tonalith; \
	else echo "Tonalith is not built yet in this tree."; exit 1; fi

screenshots: build
	@cmake --build $(BUILD) --target screenshots
	@echo "Screenshots are in build/screenshots/"

bench:
	@$(MAKE) build PRESET=bench
	@for b in build/bench/bench/*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
