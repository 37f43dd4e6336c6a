# make test   — install what is missing, build with ASan+UBSan (warnings as errors), run every test
# make tsan   — ThreadSanitizer build (warnings as errors) of the threaded tests
# make build  — release build
# make run    — the release build of the reader on the desktop (needs DISPLAY)
# make format — format the tracked C++ files with .clang-format
# make check-layering — refuse includes that cross tools/layers (make test runs it)
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja

# A new build folder starts from tools/test-costs.txt, the seconds each test
# took in a past run, so that CTest starts the longest tests first and the
# run does not end waiting on one started last. CTest keeps it up to date.
test_costs = @mkdir -p $(1)/Testing/Temporary && \
  { [ -f $(1)/Testing/Temporary/CTestCostData.txt ] || \
    cp tools/test-costs.txt $(1)/Testing/Temporary/CTestCostData.txt; }

.PHONY: deps test tsan build run clean format check-format check-layering

deps:
	@tools/setup-deps

test: deps check-format check-layering
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUARLO_SANITIZE=address \
	  -DQUARLO_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
	cmake --build build/asan -j $(JOBS)
	$(call test_costs,build/asan)
	# intercept_tls_get_addr=0: the leak check's record of the dynamic TLS of
	# libraries the OpenGL driver loads and unloads goes stale, and the check
	# then crashes reading it; our own code's TLS is static and still scanned.
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUARLO_SANITIZE=thread \
	  -DQUARLO_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
	cmake --build build/tsan -j $(JOBS)
	$(call test_costs,build/tsan)
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -L threaded

build: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build/release -j $(JOBS)

# The reader on the X11 desktop, from the release build tree.
run:
	@if [ -z "$$DISPLAY" ]; then \
	  echo "make run: the reader needs a display; set DISPLAY (for example DISPLAY=:0)" >&2; \
	  exit 1; \
	fi
	@$(MAKE) --no-print-directory build JOBS=$(JOBS)
	QUARLO_PLATFORM=x11 build/release/app/quarlo

# The C++ files git tracks (a clean clone and a working tree see the same list).
CXX_SOURCES = git ls-files -z -- '*.cpp' '*.h'

format: deps
	$(CXX_SOURCES) | xargs -0 clang-format -i

# Fails, naming each file, when a tracked C++ file differs from .clang-format.
check-format: deps
	@$(CXX_SOURCES) | xargs -0 -n 40 -P $(JOBS) clang-format --dry-run -Werror

# Fails, naming file and line, when an include crosses the folder order in
# tools/layers.
check-layering:
	@tools/check-layering

clean:
	rm -rf build
