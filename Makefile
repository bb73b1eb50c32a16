# The front door. `make test` is what CI runs; `make run` shows the program.
.PHONY: all deps native deb windows test test-native test-windows run run-linux bench preview clean
.PHONY: test-asan test-fuzz fuzz fuzz-build test-format

JOBS ?= $(shell nproc)

all: native windows

deps:
	@scripts/deps.sh

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

# The Linux edition as a Debian package, target/native/package/nivora_VERSION_ARCH.deb.
deb: native
	cd target/native && cpack -G DEB -B package

windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

test-native: native
	ctest --preset native -j $(JOBS)

test-windows: windows
	scripts/wine-tests.sh

# Every native test again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake --preset native-asan >/dev/null
	cmake --build --preset native-asan -j $(JOBS)
	ctest --preset native-asan -j $(JOBS)

# Each libFuzzer target in fuzz/ for FUZZ_SECONDS (20 s in `make test`). The test run
# repeats one seeded search from the committed seeds, the same on every machine; `make
# fuzz` searches anew (seed 0) from its seeds and whatever earlier runs found.
FUZZ_SECONDS ?= 20
FUZZ_SEED ?= 1
fuzz-build: deps
	cmake --preset fuzz -DNIVORA_FUZZ_SECONDS=$(FUZZ_SECONDS) -DNIVORA_FUZZ_SEED=$(FUZZ_SEED) >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

test-fuzz: fuzz-build
	ctest --preset fuzz -j $(JOBS)

# A longer search: `make fuzz FUZZ_SECONDS=600`.
fuzz: FUZZ_SECONDS = 300
fuzz: FUZZ_SEED = 0
fuzz: test-fuzz

# Every C++ file laid out as .clang-format says (clang-format -i FILE fixes one).
test-format: deps
	scripts/format-check.sh

test: test-format test-native test-asan test-fuzz test-windows

run: windows
	scripts/run.sh

# The Linux edition on $$DISPLAY, or on a private Xvfb with openbox and xcompmgr when
# there is none (then it runs until interrupted).
run-linux: native
	scripts/run-linux.sh

bench: native
	target/native/bench/nivora-bench

# Pictures drawn with the software renderer into target/preview/. Each script in
# scripts/previews/ draws the pictures of one subject with the preview tool.
PREVIEW_TOOL := target/native/tools/preview/nivora-preview
preview: deps
	cmake --preset native >/dev/null
	cmake --build --preset native --target nivora-preview -j $(JOBS)
	@mkdir -p target/preview
	@for script in scripts/previews/*.sh; do \
		echo "preview: $$script"; $$script $(PREVIEW_TOOL) target/preview || exit 1; \
	done

# A release: make dist RELEASE_PUBLIC_KEY=release-public.pem RELEASE_PRIVATE_KEY=release.pem
# The code-signing certificate and its password come from the environment
# (RELEASE_CODESIGN_*; see README, "Making a release", and scripts/codesign.sh).
.PHONY: dist
dist: deps
	scripts/dist.sh "$(RELEASE_PUBLIC_KEY)" "$(RELEASE_PRIVATE_KEY)" "$(DOWNLOAD_URL)"

clean:
	rm -rf target
