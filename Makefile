# make run: build a release and run the program in this terminal.
# make test: build and pass every test, once plain and once under ASan and UBSan.
JOBS ?= $(shell nproc)

.PHONY: run test deps build-release build-debug build-asan bench format format-check clean

deps:
	@bash scripts/deps.sh

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

build-debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

build-asan: deps
	cmake --preset asan-ubsan >/dev/null
	cmake --build --preset asan-ubsan -j $(JOBS)

run: build-release
	./build/release/src/indenter

test: build-debug build-asan
	ctest --preset debug -j $(JOBS)
	ctest --preset asan-ubsan -j $(JOBS)

bench: build-release
	bash bench/compare.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
