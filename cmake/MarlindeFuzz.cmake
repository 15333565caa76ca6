# The fuzz build: every target compiled for libFuzzer's coverage and checked by AddressSanitizer
# and UndefinedBehaviorSanitizer, so a fault in the readers stops the run where it happens.
# Included before the sources, since the product code itself must be instrumented. Sets
# MARLINDE_FUZZ_SUPPORTED; without libFuzzer (it comes with clang) the fuzz targets are skipped.
include(CheckCXXSourceCompiles)

set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,address,undefined")
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }
]] MARLINDE_FUZZ_SUPPORTED)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

if(NOT MARLINDE_FUZZ_SUPPORTED)
    message(WARNING "MARLINDE_FUZZ: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} cannot build "
        "libFuzzer targets (-fsanitize=fuzzer), so none are built. Configure a separate folder with "
        "clang and its runtime: CC=clang CXX=clang++ (Debian: clang, libclang-rt-14-dev), or run scripts/fuzz.sh.")
    return()
endif()

# Coverage for the fuzzer and both sanitizers everywhere; only the targets themselves link
# libFuzzer's main. A sanitizer report always ends the run, and assertions stay on in an
# optimised build.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer
                    -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/ubsan_ignorelist.txt)
add_link_options(-fsanitize=address,undefined)
# RapidJSON 1.1.0's member iterators compare only with their own kind, which C++20's reversed
# candidates make ambiguous in clang's eyes: a warning about the library at every member loop.
add_compile_options(-Wno-ambiguous-reversed-operator)
add_compile_definitions(QT_FORCE_ASSERTS _GLIBCXX_ASSERTIONS)
