# Thin wrapper over CMake. `make run` starts the door on this terminal; `make test` builds and runs every test;
# `make install` puts moonplank and doorfile in $(PREFIX)/bin.
BUILD ?= build
JOBS ?= $(shell nproc)
# Most tests wait on processes, terminals and lines rather than compute: twice as many tests as
# build jobs keep the cores busy.
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
PREFIX ?= /usr/local
# The door and the door-file tool link only ncursesw and libtelnet (with zlib), from their static
# archives: `make run` and `make install` need these alone. `make test` and `make bench` add the test and benchmark libraries and the
# programs the tests drive; `make fuzz` adds clang and its runtime (libFuzzer and the sanitizers).
BUILD_PACKAGES = cmake g++ make pkg-config libncurses-dev libtelnet-dev zlib1g-dev
TEST_PACKAGES = $(BUILD_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux faketime zsh procps
PACKAGES = $(BUILD_PACKAGES)

.PHONY: all deps test-deps clang-deps configured-tests build programs wall-dir run install test test-glusterfs bench \
        sanitize fuzz format clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run as root:"; echo "  apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

test-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(TEST_PACKAGES)"

# clang and the runtime of the clang installed, whatever its release: the package named after
# clang's major version where the release splits the runtime out (libclang-rt-N-dev), else it
# came with clang already.
clang-deps: test-deps
	@$(MAKE) --no-print-directory deps PACKAGES=clang
	@rt="$$(clang -print-file-name=libclang_rt.fuzzer-$$(uname -m).a)"; [ -f "$$rt" ] || { \
	  pkg="libclang-rt-$$(clang -dumpversion | cut -d. -f1)-dev"; \
	  $(MAKE) --no-print-directory deps PACKAGES="$$pkg"; }

# Quietly, like the build of the programs: CMake's output is shown when it fails.
$(BUILD)/CMakeCache.txt: | deps
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >$(BUILD)/configure.log 2>&1 || \
	  { cat $(BUILD)/configure.log; rm -f $(BUILD)/CMakeCache.txt; echo "Configuring failed (log: $(BUILD)/configure.log)"; exit 1; }

# A build directory first configured without the test libraries (by `make run`) is configured
# again once they are there, so it gains the tests and benchmarks.
configured-tests: test-deps $(BUILD)/CMakeCache.txt
	@[ -f $(BUILD)/tests/CTestTestfile.cmake ] || \
	  cmake -S . -B $(BUILD) >$(BUILD)/configure.log 2>&1 || \
	  { cat $(BUILD)/configure.log; echo "Configuring failed (log: $(BUILD)/configure.log)"; exit 1; }

build: configured-tests
	cmake --build $(BUILD) -j $(JOBS)

# Only the programs the target uses, quietly: the build's output is shown when it fails.
PROGRAMS = moonplank doorfile
programs: deps $(BUILD)/CMakeCache.txt
	@for p in $(PROGRAMS); do [ -x $(BUILD)/$$p ] || { echo "Building $(PROGRAMS)..."; break; }; done
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS) >$(BUILD)/programs-build.log 2>&1 || \
	  { cat $(BUILD)/programs-build.log; echo "Building $(PROGRAMS) failed (log: $(BUILD)/programs-build.log)"; exit 1; }

run: PROGRAMS = moonplank
run: wall-dir programs
	@cd "$${GANTRY_WALL_DIR:-.}" && exec "$(CURDIR)/$(BUILD)/moonplank" $(ARGS)

# Checked before the build, so a mistyped directory is said at once.
wall-dir:
	@dir="$${GANTRY_WALL_DIR:-.}"; \
	if [ ! -d "$$dir" ]; then \
	  echo "make run: GANTRY_WALL_DIR=$$dir is not a directory. Create it (mkdir -p $$dir) or leave" \
	       "GANTRY_WALL_DIR unset to keep the wall in the current directory." >&2; exit 1; \
	fi

# Stripped: the build tree keeps the debug symbols.
install: programs
	install -d "$(DESTDIR)$(PREFIX)/bin"
	install -s -m 755 $(BUILD)/moonplank $(BUILD)/doorfile "$(DESTDIR)$(PREFIX)/bin/"

test: build
	@sh tests/run_ctest.sh $(BUILD) $(TEST_JOBS)

# The wall shared by two GlusterFS client mounts, doors on both killed mid-save: no save lost, no
# wall torn. Not part of `make test`: it needs root, a network namespace, FUSE and Debian's
# GlusterFS packages (installed here as root), and says so when it cannot run.
GLUSTERFS_PACKAGES = glusterfs-server glusterfs-client iproute2
test-glusterfs: programs
	@$(MAKE) --no-print-directory deps PACKAGES="$(GLUSTERFS_PACKAGES)"
	@bash tests/glusterfs/two_mounts.sh $(BUILD)

sanitize: test-deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DGANTRY_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	@sh tests/run_ctest.sh $(BUILD)-asan $(TEST_JOBS)

# libFuzzer targets (fuzz/fuzz_*.cpp) built with clang, ASan and UBSan in $(BUILD)-fuzz/, each
# run for FUZZ_SECONDS, JOBS of them at a time (each fuzzer uses one core); FUZZ=<target> runs
# that one only. Corpora grow in $(BUILD)-fuzz/corpus/, an input that breaks a target is kept in
# $(BUILD)-fuzz/artifacts/ and fails the run. Inputs that once broke a target are kept in
# fuzz/regressions/<target>/ and run first every time (by full path: the targets change directory).
FUZZ_SECONDS ?= 20
FUZZ ?= $(filter-out fuzz_support,$(basename $(notdir $(wildcard fuzz/fuzz_*.cpp))))
FUZZ_DIR = $(CURDIR)/$(BUILD)-fuzz

fuzz: clang-deps
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
	  -DCMAKE_CXX_COMPILER=clang++ -DGANTRY_FUZZ=ON
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	@$(MAKE) --no-print-directory -j $(JOBS) --output-sync=target $(addprefix fuzz-run-,$(FUZZ))

fuzz-run-%:
	@mkdir -p "$(FUZZ_DIR)/corpus/$*" "$(FUZZ_DIR)/artifacts"
	@echo "fuzzing $* for $(FUZZ_SECONDS) s"
	@"$(FUZZ_DIR)/fuzz/$*" -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	  -artifact_prefix="$(FUZZ_DIR)/artifacts/$*-" "$(FUZZ_DIR)/corpus/$*" \
	  $(wildcard $(CURDIR)/fuzz/regressions/$*) 2>"$(FUZZ_DIR)/$*.log" \
	  || { tail -40 "$(FUZZ_DIR)/$*.log"; exit 1; }
	@grep -E '^stat::number_of_executed_units' "$(FUZZ_DIR)/$*.log" || true

bench: build
	$(BUILD)/bench/gantry_bench $(BENCH_ARGS)

format:
	@$(MAKE) --no-print-directory deps PACKAGES=clang-format
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
