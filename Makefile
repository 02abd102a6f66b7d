# Top-level wrapper around CMake.
#   make        release build of build/qzrix
#   make run    build, make the demo data in demo/ when missing, then start the shell there
#   make test   sanitizer build (clang, ASan + UBSan) in build-test/, then every test
#   make bench  release build with the benchmarks, then run them
#   make fuzz   run each fuzz target for FUZZ_SECONDS (default 60)
#   make powercut  the power-cut simulator's long run: POWERCUT_DRAWS states drawn at each cut point
#                  of every command (default 200; make test draws 6)
#   make install   the program, DTDIR.QZR and the manual page under PREFIX (default /usr/local),
#                  staged under DESTDIR when it is given
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CCACHE := $(shell command -v ccache >/dev/null 2>&1 && echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
WERROR ?= OFF
FUZZ_SECONDS ?= 60
POWERCUT_DRAWS ?= 200
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all run test bench fuzz powercut install clean configure configure-test

all: configure
	cmake --build build -j $(JOBS) --target qzrix dtdir_file

configure:
	@test -f build/CMakeCache.txt && test -n "$$(ls build/build.ninja build/Makefile 2>/dev/null)" || \
	  { rm -rf build; cmake -S . -B build $(GEN) $(CCACHE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=$(WERROR); }

run: all
	cmake --build build -j $(JOBS) --target demo
	cd demo && ../build/qzrix

configure-test:
	@test -f build-test/CMakeCache.txt && test -n "$$(ls build-test/build.ninja build-test/Makefile 2>/dev/null)" || \
	  { rm -rf build-test; CXX=clang++ cmake -S . -B build-test $(GEN) $(CCACHE) -DCMAKE_BUILD_TYPE=Debug \
	      -DQZ_SANITIZE=ON -DQZ_TESTS=ON -DQZ_WERROR=$(WERROR); }

test: configure-test
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake -S . -B build -DQZ_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/run.sh

fuzz: configure-test
	cmake --build build-test -j $(JOBS)
	bash tests/fuzz/run.sh build-test $(FUZZ_SECONDS)

powercut: configure-test
	cmake --build build-test -j $(JOBS) --target unit_tests
	mkdir -p build-test/tmp
	cd build-test && QZ_TEST_TMP=$$PWD/tmp QZ_POWERCUT_DRAWS=$(POWERCUT_DRAWS) tests/unit_tests --gtest_filter='*PowerCut*'

install: all
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

clean:
	rm -rf build build-test
