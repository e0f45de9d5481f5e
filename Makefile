# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS) --timeout 300

# What `make run` starts: the application, and the host without a window that
# scripts/run-halvorine starts instead when there is no display to show it on.
RUN_TARGETS = halvorine halvorine-host

.PHONY: setup build build-run build-fuzz run test test-sanitizers clean gallery

setup:
	scripts/install-deps

build: setup
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# Only the programs `make run` starts, not every test and benchmark.
build-run: setup
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target $(RUN_TARGETS)

# The application on the user's X display; without one, the host without a
# window on the terminal, serving the user's own X session when there is
# one, else a private display; it shows a link that pairs a phone.
# HOST_DISPLAY=:N serves display :N with the host without a window.
run: build-run
	scripts/run-halvorine $(if $(HOST_DISPLAY),--display $(HOST_DISPLAY)) build/default

build-fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Unit, end-to-end and short fuzz runs, inside the private test services.
test: setup build build-fuzz
	scripts/test-services ctest --test-dir build/default $(CTEST_FLAGS)
	scripts/test-services ctest --test-dir build/fuzz $(CTEST_FLAGS)

# The same suite under AddressSanitizer+UndefinedBehaviorSanitizer, and the
# threaded suites under ThreadSanitizer.
test-sanitizers: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	LSAN_OPTIONS="suppressions=$(CURDIR)/scripts/lsan.supp" scripts/test-services ctest --test-dir build/asan $(CTEST_FLAGS)
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/scripts/tsan.supp" scripts/test-services ctest --test-dir build/tsan -L threaded $(CTEST_FLAGS)

clean:
	rm -rf build

# Every window, sheet and notable state as PNG files in build/gallery, in both
# schemes and both languages, drawn on a private X display.
gallery: build
	rm -rf build/gallery
	scripts/test-services sh -c 'LANGUAGE=en build/default/ui/gallery/halvorine-gallery --out build/gallery && LANGUAGE=ko build/default/ui/gallery/halvorine-gallery --out build/gallery'
