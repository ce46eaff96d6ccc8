# Two commands do everything on a fresh machine:
#   make run    install dependencies, build venq and its libraries, run the example project
#   make test   install dependencies, build, run every test
BUILD      ?= build
SANBUILD   ?= build-sanitize
TSANBUILD  ?= build-tsan
JOBS       ?= $(shell nproc)
EXAMPLE    ?= examples/demo/demo.json

.PHONY: all deps configure build build-venq run test test-sanitize test-tsan bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What a run needs and no more: venq, the module and the libraries they load
# (the target venq depends on each of them), not the test programs.
build-venq: configure
	cmake --build $(BUILD) -j $(JOBS) --target venq

# The run writes its result files and the result list into the project, so it
# works on a copy of the example in the build folder, never on the sources.
RUNDIR     ?= $(BUILD)/example-run

run: build-venq
	rm -rf $(RUNDIR) && mkdir -p $(RUNDIR)
	cp -r $(dir $(EXAMPLE)). $(RUNDIR)/
	$(BUILD)/bin/venq run $(RUNDIR)/$(notdir $(EXAMPLE))

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENQ_SANITIZE=ON
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B $(TSANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENQ_TSAN=ON
	cmake --build $(TSANBUILD) -j $(JOBS) --target threaded-tests
	cd $(TSANBUILD) && ctest --output-on-failure -j $(JOBS) -L threads

bench: build
	cmake --build $(BUILD) --target bench -j $(JOBS)
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true

clean:
	rm -rf $(BUILD) $(SANBUILD) $(TSANBUILD)
