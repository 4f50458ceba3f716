# Convenience targets over CMake. `make run` and `make test` install what is missing,
# build, and run the viewer on the demo file or the whole test suite.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DCELLVIEW_WERROR=ON
endif

.PHONY: deps page-deps build run run-headless test web deb clean

deps:
	./scripts/install-deps.sh
	$(MAKE) page-deps

# The node tests' npm packages, from the lock file; chromium itself comes from Debian. Run
# again whenever the lock file is newer than what npm last installed, so that a checkout
# that gains a package gets it.
page-deps:
	@if command -v npm >/dev/null && \
	    [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then \
	  cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund; fi

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/demo && ../cellview

run-headless: build
	cd $(BUILD)/demo && ../cellview --headless --keys Right,Right,Esc --dump-text /dev/stdout

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The page: one self-contained HTML file, built with emscripten.
WEB_BUILD ?= build-web
web: deps
	emcmake cmake -S . -B $(WEB_BUILD) $(CMAKE_FLAGS)
	cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "The page: $(WEB_BUILD)/web/cellview.html (open it in a browser)"
# The Debian package, $(BUILD)/cellview_VERSION_ARCH.deb, for `sudo apt install ./...`.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(WEB_BUILD)
