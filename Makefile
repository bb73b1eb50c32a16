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

# Pictures of the snow overlay in target/preview/: a monitor at 100 % with one window,
# one at 150 %, and two overlapping windows, each after 20 simulated seconds.
PREVIEW_TOOL := target/native/tools/preview/nivora-preview
PREVIEW_LOOK := --seconds 20 --background '\#1b2233'
preview: deps
	cmake --preset native >/dev/null
	cmake --build --preset native --target nivora-preview -j $(JOBS)
	@mkdir -p target/preview
	$(PREVIEW_TOOL) snow --size 1920x1080 --scale 1 --window 300,500,900,400 \
		$(PREVIEW_LOOK) --out target/preview/snow.png
	$(PREVIEW_TOOL) snow --size 1920x1080 --scale 1.5 --window 450,480,1000,450 \
		$(PREVIEW_LOOK) --out target/preview/snow-scale-1.5.png
	$(PREVIEW_TOOL) snow --size 1920x1080 --scale 1 --window 200,420,700,450 \
		--window 600,300,1000,520 $(PREVIEW_LOOK) --out target/preview/snow-two-windows.png
	$(PREVIEW_TOOL) desktop --seconds 60 --monitor 1920,1080 --monitor 1280,1024,1920,0,1.25 \
		--window 200,450,800,500 --window 700,250,900,400 --out target/preview/desktop

clean:
	rm -rf target
