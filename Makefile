# Convenience targets over CMake. `make run` and `make test` install what is missing,
# build, and run the viewer on the demo file or the whole test suite.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DCELLVIEW_WERROR=ON
endif

.PHONY: deps build run run-headless test deb clean

deps:
	./tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/demo && ../cellview

run-headless: build
	cd $(BUILD)/demo && ../cellview --headless --keys Right,Right,Esc --dump-text /dev/stdout

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The Debian package, $(BUILD)/cellview_VERSION_ARCH.deb, for `sudo apt install ./...`.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
