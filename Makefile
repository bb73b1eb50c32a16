# The front door. `make test` is what CI runs; `make run` shows the program.
.PHONY: all deps native windows test test-native test-windows run bench preview clean

JOBS ?= $(shell nproc)

all: native windows

deps:
	@scripts/deps.sh

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

test-native: native
	ctest --preset native -j $(JOBS)

test-windows: windows
	scripts/wine-tests.sh

test: test-native test-windows

run: windows
	scripts/run.sh

bench: native
	target/native/bench/nivora-bench

clean:
	rm -rf target
