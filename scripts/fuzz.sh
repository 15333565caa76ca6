#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for the given number of seconds:
#   bash scripts/fuzz.sh SECONDS [TARGET...]
# A target starts from its committed seeds (tests/fuzz/corpus/<target>) copied into
# build-fuzz/corpus/<target>, where what it learns stays for the next run; an input that crashes
# it or breaks one of its properties is kept in build-fuzz/findings/<target>/, its output in
# build-fuzz/logs/<target>.log. Fails when any target found something. Runs of more than ten
# minutes (hours, overnight) restart the fuzzing process every few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

seconds=${1:-}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "Укажите, сколько секунд гонять каждую цель: bash scripts/fuzz.sh 60 [цель ...]" >&2
    exit 2
fi
shift

# The largest input each target is given: well above the real files' usual size, small enough
# for millions of runs.
max_len_of() {
    case $1 in
        fuzz_names) echo 1024 ;;
        fuzz_progress) echo 4096 ;;
        fuzz_settings | fuzz_scenario) echo 8192 ;;
        *) echo 16384 ;;
    esac
}
# The tokens a target's inputs are made of: tests/fuzz/dictionaries/<name>.dict.
dictionary_of() {
    case $1 in
        fuzz_sheets) echo sheets ;;
        fuzz_templates | fuzz_names) echo text ;;
        fuzz_model_answer) echo model_answer ;;
        fuzz_classification) echo classification ;;
        fuzz_recall) echo recall ;;
        fuzz_opening) echo opening ;;
        *) echo json ;;
    esac
}
all_targets=($(sed -n 's/^marlinde_add_fuzzer(\([a-z_]*\).*/\1/p' tests/fuzz/CMakeLists.txt))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
    if [[ ! " ${all_targets[*]} " =~ " $target " ]]; then
        echo "Нет такой цели: $target (есть: ${all_targets[*]})" >&2
        exit 2
    fi
done

MARLINDE_FUZZ=1 bash scripts/setup.sh

build_dir=build-fuzz
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    args=(-S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLINDE_FUZZ=ON
          -DMARLINDE_BUILD_TESTS=OFF)
    if command -v ccache >/dev/null; then
        args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    compilers=(CC=clang CXX=clang++)
    if [ "$(uname -s)" = Darwin ]; then
        llvm=$(brew --prefix llvm)
        compilers=(CC="$llvm/bin/clang" CXX="$llvm/bin/clang++")
        args+=(-DCMAKE_PREFIX_PATH="$(brew --prefix qt)")
        export PKG_CONFIG_PATH="$(brew --prefix libarchive)/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
    fi
    env "${compilers[@]}" cmake "${args[@]}" >/dev/null
fi
if ! grep -q '^MARLINDE_FUZZ_SUPPORTED:INTERNAL=1$' "$build_dir/CMakeCache.txt"; then
    echo "Компилятор в $build_dir не умеет собирать цели для libFuzzer; удалите $build_dir и запустите снова." >&2
    exit 1
fi
cmake --build "$build_dir" --target "${targets[@]}" \
    --parallel "${MARLINDE_JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}"

# The targets write their files under TMPDIR: memory is faster than a disk where there is some.
scratch_root=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm

# A long run fuzzes in a child process restarted every few minutes (libFuzzer's fork mode): the
# sanitizers' allocator takes ever more memory over millions of inputs.
long_run=()
[ "$seconds" -le 600 ] || long_run=(-fork=1 -rss_limit_mb=4096)

mkdir -p "$build_dir/logs"
failed=()
say "Гоняю каждую цель по $seconds с: ${targets[*]}"
for target in "${targets[@]}"; do
    corpus=$build_dir/corpus/$target
    findings=$build_dir/findings/$target
    log=$build_dir/logs/$target.log
    mkdir -p "$corpus" "$findings"
    cp tests/fuzz/corpus/"$target"/* "$corpus"/
    known=$(ls "$findings")
    scratch=$(mktemp -d "$scratch_root/marlinde-fuzz.XXXXXX")
    status=0
    TMPDIR=$scratch "$build_dir/tests/fuzz/$target" "$corpus" -max_total_time="$seconds" \
        -max_len="$(max_len_of "$target")" -dict="tests/fuzz/dictionaries/$(dictionary_of "$target").dict" \
        -timeout=30 -print_final_stats=1 ${long_run[@]+"${long_run[@]}"} \
        -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
    rm -rf "$scratch"

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [ -n "$runs" ] || runs=$( (grep -o '^#[0-9]*' "$log" || true) | tail -n 1 | tr -d '#')
    new=$(comm -13 <(echo "$known") <(ls "$findings"))
    if [ "$status" -eq 0 ] && [ -z "$new" ]; then
        printf '%-18s %12s прогонов, находок нет\n' "$target" "${runs:-0}"
        continue
    fi
    failed+=("$target")
    printf '%-18s %12s прогонов, НАЙДЕНО (код %s):\n' "$target" "${runs:-0}" "$status"
    { grep -m 3 -E '^property violated|^SUMMARY|ERROR: libFuzzer|ERROR: AddressSanitizer' "$log" || tail -n 3 "$log"; } \
        | sed 's/^/    /'
    [ -z "$new" ] || sed "s|^|    $findings/|" <<<"$new"
    echo "    вывод: $log"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Находки в целях: ${failed[*]}; входы лежат в $build_dir/findings/. Повторить: $build_dir/tests/fuzz/<цель> <файл>" >&2
    exit 1
fi
