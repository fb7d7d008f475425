# The two commands of the README: `make test` and `make demo`.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: test demo setup configure build bench memcheck clean

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

demo: build
	scripts/demo $(BUILD)

setup:
	scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

bench: build
	scripts/bench $(BUILD)

memcheck: build
	scripts/memcheck $(BUILD)

clean:
	rm -rf $(BUILD)
