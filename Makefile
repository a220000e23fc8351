# Entry points: `make run` (install, build, start the tray program), `make test` (install, build,
# run every test, then the unit tests again under AddressSanitizer + UBSan), `make bench`,
# `make format` (clang-format 14 over every C++ file; make test checks it first),
# `make fuzz` (libFuzzer targets built with clang, each run for FUZZ_SECONDS, default 60),
# `make install` (into PREFIX, default /usr/local; DESTDIR for a staging folder),
# `make package` (a Debian package, build/folvane_<version>-1_<arch>.deb).
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

.PHONY: deps build run test install package bench fuzz format format-check clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DFOLVANE_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/src/folvane

test: deps
	scripts/run-tests

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# From the tree `make build` left: the package installs under /usr whatever PREFIX says.
package: build
	cd $(BUILD) && cpack -G DEB

bench: deps
	scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	scripts/run-bench $(BENCH_BUILD)

format:
	scripts/format

format-check:
	scripts/format --check

fuzz:
	scripts/install-deps fuzz
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) scripts/run-fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
