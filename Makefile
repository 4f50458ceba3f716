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

# The npm packages of the node tests (tests/web) and of the page's bundle (frontends/page),
# from their lock files; chromium itself comes from Debian. Run whenever npm has not
# installed them yet, or a lock file is newer than what npm last installed, so that a
# checkout that gains a package gets it. `-nt` is not used: dash's is false when the second
# file is missing, which is just the fresh clone.
page-deps:
	@for dir in tests/web frontends/page; do \
	  if command -v npm >/dev/null && \
	      { [ ! -e $$dir/node_modules/.package-lock.json ] || \
	        [ -n "$$(find $$dir/package-lock.json -newer $$dir/node_modules/.package-lock.json)" ]; }; then \
	    (cd $$dir && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund) || exit 1; fi; \
	done

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/demo && ../cellview

run-headless: build
	cd $(BUILD)/demo && ../cellview --headless --keys Right,Right,Esc --dump-text /dev/stdout

# Under CI a suite that skips fails the run: there a skip is an install step missing. ctest
# counts a skip as a pass, so its JUnit report is read for tests that did not run.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit ctest-junit.xml
	@if [ "$(CI)" = true ] && grep -q 'status="notrun"' $(BUILD)/ctest-junit.xml; then \
	  echo "skipped under CI, each a missing install step:"; \
	  grep -o '<testcase name="[^"]*"[^>]*status="notrun"' $(BUILD)/ctest-junit.xml | \
	    sed 's/<testcase name="\([^"]*\)".*/  \1/'; \
	  exit 1; fi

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
