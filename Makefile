# The two commands:
#   make demo   install what is missing, build (Release, in build/) and run a demo MCP session
#   make test   install, check formatting and layering, build and run the unit tests under
#               AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), again under
#               ThreadSanitizer with clang and libc++ (build-tsan/, with the end-to-end tests that
#               run threads), build the program (build/) and run the end-to-end tests against it,
#               build the benchmark programs (not run, so that they keep compiling), then build
#               the Debian package and check its contents. `make unit` runs the unit tests in the
#               Release build too.
# Builds use at most $(JOBS) parallel jobs. Each build folder is a preset of
# CMakePresets.json (release, asan, tsan, fuzz), configured, built and tested
# with `cmake --preset <name>`, `cmake --build --preset <name>` and
# `ctest --preset <name>`, as an IDE does.

SHELL := /bin/bash
JOBS ?= 2
BUILD := build
E2E := tests/e2e
# The program and its drawing module (on macOS the module links against the
# program, so building the program alone does not build it).
PROGRAM_TARGETS := panelora-mcp panelora-render
SOURCES = $(shell git ls-files '*.cc' '*.h' 2>/dev/null || find base mcp project render devices tools server tests bench -name '*.cc' -o -name '*.h')

.PHONY: demo test deps configure build unit bench bench-export asan tsan-deps tsan check format-check layers workflows formula e2e-deps e2e fuzz-deps fuzz clean

demo: build e2e-deps
	node scripts/demo.mjs

test: check asan tsan e2e bench package-check
	@echo "All tests passed."

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake --preset release

build: configure
	cmake --build --preset release -j$(JOBS) --target $(PROGRAM_TARGETS)

# The program and the unit tests (no benchmarks), then the tests.
unit: configure
	cmake --build --preset release -j$(JOBS)
	ctest --preset release -j$(JOBS)

# The Google Benchmark programs (build/*_bench).
bench: configure
	cmake --build --preset release -j$(JOBS) --target benchmarks

# Not part of make test: times exports of the Release program next to the peer
# programs (Pillow, sharp) that draw the same screen, $(RUNS) runs each, and
# the export of every store preset (scripts/bench-export.mjs).
RUNS ?= 3
bench-export: build e2e-deps
	bash scripts/install-deps.sh --peers
	node scripts/bench-export.mjs $(RUNS)

# A compiler other than the tsan and fuzz presets' clang (TSAN_CC=clang-16
# TSAN_CXX=clang++-16, say) is passed on to CMake.
compilers = $(if $(1),-DCMAKE_C_COMPILER=$(1)) $(if $(2),-DCMAKE_CXX_COMPILER=$(2))

# AddressSanitizer and UBSan: the unit tests only, lightly optimised (the
# sanitizers' options are the tests' environment, CMakeLists.txt).
asan: deps
	cmake --preset asan
	cmake --build --preset asan -j$(JOBS)
	ctest --preset asan -j$(JOBS)

# ThreadSanitizer: clang and libc++, as macOS builds it, with the
# thread-safety analysis's warnings as errors and the portable fallbacks of
# Linux-only calls. Runs the unit tests, then the end-to-end tests that run
# threads against its program (the ctest test e2e_threads).
tsan-deps:
	bash scripts/install-deps.sh --tsan

tsan: tsan-deps e2e-deps
	cmake --preset tsan $(call compilers,$(TSAN_CC),$(TSAN_CXX))
	cmake --build --preset tsan -j$(JOBS)
	ctest --preset tsan -j$(JOBS)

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

fuzz-deps:
	bash scripts/install-deps.sh --fuzz

fuzz: fuzz-deps
	cmake --preset fuzz $(call compilers,$(FUZZ_CC),$(FUZZ_CXX))
	cmake --build --preset fuzz -j$(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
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
	rm -rf $(BUILD) build-asan build-tsan $(FUZZ_BUILD) $(E2E)/node_modules out

# The Debian package panelora-mcp_<version>_<arch>.deb, written into $(BUILD)/,
# and its check (build, extract, run, dependencies).
.PHONY: package package-check

package: build
	cmake --build --preset release -j$(JOBS) --target package

package-check: build
	JOBS=$(JOBS) bash scripts/check-package.sh $(BUILD)
