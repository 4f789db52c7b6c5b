# make run: build a release and run the program in this terminal.
# make test: check the formatting, then build and pass every test: with gcc plain and under
#   ASan and UBSan, with clang, and under TSan (the fuzz corpora are replayed in each).
# make fuzz: run each fuzz target for FUZZ_SECONDS (60 by default).
# make package: build a Debian package of a release, build/package/indenter_VERSION_ARCH.deb, and
#   check it with lintian.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

TEST_PRESETS := debug asan-ubsan clang tsan

PRESETS := release debug asan-ubsan clang tsan fuzz
BUILDS := $(addprefix build-,$(PRESETS)) build-asan

.PHONY: run test deps $(BUILDS) fuzz package bench format format-check clean

deps:
	@bash scripts/deps.sh

# build-PRESET configures and builds one preset; build-asan is the ASan and UBSan one.
$(addprefix build-,$(PRESETS)): build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

build-asan: build-asan-ubsan

run: build-release
	./build/release/src/indenter

# Each configuration is built and tested before the next is built, so that a failure shows early.
test: deps format-check
	@set -e; for preset in $(TEST_PRESETS); do \
	  echo "== $$preset"; \
	  cmake --preset $$preset >/dev/null; \
	  cmake --build --preset $$preset -j $(JOBS); \
	  ctest --preset $$preset -j $(JOBS); \
	done

fuzz: build-fuzz
	bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

package: deps
	cmake --preset package >/dev/null
	cmake --build --preset package -j $(JOBS)
	cd build/package && cpack -G DEB
	lintian --fail-on error build/package/indenter_*.deb
	@ls build/package/*.deb

bench: build-release
	bash bench/compare.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check: deps
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
