# The two commands:
#   make demo   install what is missing, build (Release, in build/) and run a demo MCP session
#   make test   install, check formatting and layering, build and run the unit tests under
#               AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), again under
#               ThreadSanitizer with clang and libc++ (build-tsan/, with the end-to-end tests that
#               run threads), build the program (build/) and run the end-to-end tests against it,
#               then build the Debian package and check its contents. `make unit` runs the unit
#               tests in the Release build too.
# Builds use at most $(JOBS) parallel jobs.

SHELL := /bin/bash
JOBS ?= 2
BUILD := build
ASAN_BUILD := build-asan
E2E := tests/e2e
# The program and its drawing module (on macOS the module links against the
# program, so building the program alone does not build it).
PROGRAM_TARGETS := panelora-mcp panelora-render
SYSTEM := $(shell uname -s)
SOURCES = $(shell git ls-files '*.cc' '*.h' 2>/dev/null || find base mcp project render devices tools server tests bench -name '*.cc' -o -name '*.h')

.PHONY: demo test deps configure build unit bench bench-export asan tsan-deps tsan check format-check layers workflows formula e2e-deps e2e fuzz-deps fuzz clean

demo: build e2e-deps
	node scripts/demo.mjs

test: check asan tsan e2e package-check
	@echo "All tests passed."

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j$(JOBS) --target $(PROGRAM_TARGETS)

# Only what the unit tests and the end-to-end tests run: no benchmarks.
unit: build
	cmake --build $(BUILD) -j$(JOBS) --target unit_tests
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The Google Benchmark programs (build/*_bench).
bench: configure
	cmake --build $(BUILD) -j$(JOBS) --target benchmarks

# Not part of make test: times exports of the Release program next to the peer
# programs (Pillow, sharp) that draw the same screen, $(RUNS) runs each, and
# the export of every store preset (scripts/bench-export.mjs).
RUNS ?= 3
bench-export: build e2e-deps
	bash scripts/install-deps.sh --peers
	node scripts/bench-export.mjs $(RUNS)

# Runs the unit test programs in folder $(1), each in $(JOBS) shards (a
# process per test case would double the time; a program at a time would
# leave processors idle behind the longest), $(JOBS) processes at a time,
# largest program first, with the environment settings $(2). A shard's output
# goes to <program>.<shard>.log beside it and is printed when it fails.
# Each setting of $(2) is one quoted word, as the clone's path may hold spaces.
run_test_programs = cd "$(1)" && for p in $$(ls -S *_test); do for i in $$(seq 0 $$(($(JOBS) - 1))); do \
  echo "$$p $$i"; done; done | env $(2) GTEST_TOTAL_SHARDS=$(JOBS) xargs -P$(JOBS) -L1 sh -c \
  'GTEST_SHARD_INDEX=$$1 ./$$0 > $$0.$$1.log 2>&1 && echo "$$0 (shard $$1): passed" || \
   { cat $$0.$$1.log; echo "$$0 (shard $$1) FAILED"; exit 1; }'

# Lean sanitizer build: unit tests only, lightly optimised, line tables only
# (reports name files and lines). Leaks are looked for on Linux only: Apple's
# clang has no LeakSanitizer. On macOS, Apple's libc++ marks the unused part
# of each vector for AddressSanitizer, which then takes the test code (not
# instrumented) filling a vector the library grew for an overflow: that check
# is off there. A path in sanitizer options is quoted, as it may hold spaces.
ASAN_RUN_OPTIONS := $(if $(filter Linux,$(SYSTEM)),detect_leaks=1:)$(if $(filter Darwin,$(SYSTEM)),detect_container_overflow=0:)strict_string_checks=1
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPANELORA_SANITIZE=ON -DPANELORA_BENCH=OFF \
	  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
	cmake --build $(ASAN_BUILD) -j$(JOBS) --target unit_tests
	@$(call run_test_programs,$(ASAN_BUILD),\
	  "ASAN_OPTIONS=$(ASAN_RUN_OPTIONS)" "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" \
	  "LSAN_OPTIONS=suppressions='$(CURDIR)/tests/lsan.supp'")

# ThreadSanitizer build: clang and libc++, as macOS builds it, with the
# thread-safety analysis's warnings as errors and the portable fallbacks of
# Linux-only calls; lightly optimised, line tables only. Runs the unit test
# programs, then the end-to-end tests that run threads ($(TSAN_E2E)) against
# its program; a report there fails the run and is printed (the server's
# reports go to $(TSAN_BUILD)/e2e-reports/, as its standard error belongs to
# the client).
TSAN_BUILD := build-tsan
TSAN_CC ?= clang
TSAN_CXX ?= clang++
TSAN_E2E ?= concurrency output_tools screen_tools render_module
# macOS's own C++ library is libc++; elsewhere it is built against LLVM's.
TSAN_LIBCXX := $(if $(filter Darwin,$(SYSTEM)),OFF,ON)
TSAN_RUN_OPTIONS := halt_on_error=1:second_deadlock_stack=1:suppressions='$(CURDIR)/tests/tsan.supp'

tsan-deps:
	bash scripts/install-deps.sh --tsan

tsan: tsan-deps e2e-deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=$(TSAN_CC) -DCMAKE_CXX_COMPILER=$(TSAN_CXX) \
	  -DPANELORA_TSAN=ON -DPANELORA_LIBCXX=$(TSAN_LIBCXX) -DPANELORA_PORTABLE=ON -DPANELORA_BENCH=OFF \
	  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(PROGRAM_TARGETS) unit_tests
	@$(call run_test_programs,$(TSAN_BUILD),"TSAN_OPTIONS=$(TSAN_RUN_OPTIONS)")
	@reports="$(CURDIR)/$(TSAN_BUILD)/e2e-reports"; rm -rf "$$reports"; mkdir -p "$$reports"; \
	TSAN_OPTIONS="$(TSAN_RUN_OPTIONS):log_path='$$reports/tsan'" PANELORA_BIN="$(CURDIR)/$(TSAN_BUILD)/panelora-mcp" \
	  node --test $(addprefix $(E2E)/,$(addsuffix .test.mjs,$(TSAN_E2E))); status=$$?; \
	if [ -n "$$(ls -A "$$reports")" ]; then cat "$$reports"/*; echo "ThreadSanitizer reports: see above"; exit 1; fi; \
	exit $$status

check: format-check layers workflows formula
	bash scripts/check-scripts.sh
	bash tests/scripts/check-scripts-test.sh

# The CI workflows against the workflow schema (the validator comes from
# tests/workflows/package-lock.json, installed by scripts/install-deps.sh),
# and the Homebrew formula's Ruby syntax.
workflows: deps
	tests/workflows/node_modules/.bin/action-validator .github/workflows/*.yml
	@echo "Workflows: .github/workflows/*.yml follow the workflow schema."

formula: deps
	ruby -c Formula/panelora-mcp.rb

# The sources are formatted with clang-format 14 (Debian 12's); other major
# versions format some constructs differently, so with one of those the
# check is skipped, saying so.
format-check: deps
	@format=$$(command -v clang-format-14 || command -v clang-format || true); \
	version=$$([ -n "$$format" ] && "$$format" --version | sed -nE 's/.*version ([0-9]+)\..*/\1/p'); \
	if [ "$$version" != 14 ]; then \
	  echo "Formatting: SKIPPED: the sources are formatted with clang-format 14, and the clang-format found" \
	    "($${format:-none}, version $${version:-unknown}) formats differently. Install clang-format 14 to check."; \
	else \
	  "$$format" --dry-run --Werror $(SOURCES) && echo "Formatting: every source file follows .clang-format."; \
	fi

layers:
	bash scripts/check-layers.sh

e2e-deps: deps
	cd $(E2E) && npm ci --no-audit --no-fund

e2e: build e2e-deps
	PANELORA_BIN="$(CURDIR)/$(BUILD)/panelora-mcp" node --test $(E2E)/*.test.mjs

# Fuzzing: each target runs single-process on a scratch copy of its seeds
# (build-fuzz/corpus/<target>), so the seeds in tests/fuzz/ stay small; what
# it finds goes to build-fuzz/artifacts/, its log to build-fuzz/logs/.
# fuzz_image and fuzz_png_differential get inputs of up to 64 KB; a run that
# fails stops make fuzz.
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 120
FUZZ_TARGETS ?= session project_json image arguments png_differential
FUZZ_CC ?= clang
FUZZ_CXX ?= clang++

fuzz-deps:
	bash scripts/install-deps.sh --fuzz

fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DPANELORA_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	@set -eo pipefail; root="$(CURDIR)/$(FUZZ_BUILD)"; total=0; \
	mkdir -p "$$root/artifacts" "$$root/logs"; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p "$$root/corpus/$$t"; cp -R tests/fuzz/$$t/. "$$root/corpus/$$t/"; \
	  case $$t in image|png_differential) extra="-max_len=65536";; *) extra="";; esac; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS="suppressions='$(CURDIR)/tests/lsan.supp'" \
	    "$$root/fuzz_$$t" "$$root/corpus/$$t" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix="$$root/artifacts/$$t-" $$extra > "$$root/logs/$$t.log" 2>&1 \
	    || { tail -n 60 "$$root/logs/$$t.log"; echo "fuzz_$$t FAILED: see $$root/logs/$$t.log"; exit 1; }; \
	  runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' "$$root/logs/$$t.log"); \
	  echo "fuzz_$$t: $$runs executions"; total=$$((total + runs)); \
	done; \
	echo "fuzz: $$total executions in all"

# Not part of make test: kills the real server at random moments of saves,
# imports and overwrites, $(KILLS) times, and checks the package each time.
KILLS ?= 1000
.PHONY: kill-test
kill-test: build
	PANELORA_BIN="$(CURDIR)/$(BUILD)/panelora-mcp" node tests/kill/kill-test.mjs $(KILLS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(E2E)/node_modules out

# The Debian package panelora-mcp_<version>_<arch>.deb, written into $(BUILD)/,
# and its check (build, extract, run, dependencies).
.PHONY: package package-check

package: build
	cmake --build $(BUILD) -j$(JOBS) --target package

package-check: build
	JOBS=$(JOBS) bash scripts/check-package.sh $(BUILD)
