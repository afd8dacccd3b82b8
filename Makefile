# The two set-up commands: `make run` and `make test`. `make fuzz` and
# `make bench` are separate and never part of `make test`.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
export LC_ALL ?= C.UTF-8

.PHONY: deps configure build test run install uninstall fuzz bench clean

deps:
	@$(SUDO) scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 2>&1 | tee ctest.log; \
	status=$${PIPESTATUS[0]}; grep -E '^[0-9]+% tests passed' ctest.log | tail -n 1; exit $$status

# Only the programs the demo starts and what they load from the program
# folder; the test suites are not built.
RUN_TARGETS := zunvo_client zunvo-service zunvo_aplayer zunvo_xldl zunvo_webengine zunvo_library_template
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@scripts/run-demo $(BUILD)

# `make install PREFIX=...` lays out the program folder, the desktop entry and
# the icon; `make uninstall` removes what that install wrote.
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@cmake --build $(BUILD) --target uninstall

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DZUNVO_FUZZ=ON -DZUNVO_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@scripts/run-fuzzers $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

BENCH_BUILD ?= build-bench
bench:
	@$(SUDO) scripts/install-deps --bench
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNVO_BENCH=ON -DZUNVO_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@scripts/run-benches $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
