# Shared by ./scripts/check and ./scripts/soak: the build of everything under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, and the reports of the processes run from it.
# Sourced after setup.sh, not run.
asanbuild="${SPELLSTACK_ASAN_BUILD:-${build}-asan}"
reports="$asanbuild/reports"

# sanitized_build [TARGET...]: configures the sanitized build the first time, then builds.
sanitized_build() {
    if [ ! -f "$asanbuild/CMakeCache.txt" ]; then
        cmake -S "$top" --preset sanitized -B "$asanbuild" >/dev/null
    fi
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$asanbuild" -j"$(nproc)" "${targets[@]}"
}

# sanitized COMMAND...: runs the command with every sanitizer report of every process it
# starts (the tests start the game too, and may not show its standard error) written to a
# file in $reports.
sanitized() {
    mkdir -p "$reports"
    ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:check_initialization_order=1:strict_string_checks=1" \
    UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1" \
    LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0" \
        "$@"
}

# sanitizer_reports: shows the reports written since the last call; fails when there is one.
sanitizer_reports() {
    local found=()
    for f in "$reports"/*; do [ -f "$f" ] && found+=("$f"); done
    [ ${#found[@]} -eq 0 ] && return 0
    for f in "${found[@]}"; do
        echo "---- $f"
        head -40 "$f"
    done
    echo "sanitizers: ${#found[@]} report(s), kept in $reports"
    mv "$reports" "$reports.$(date +%s)"
    return 1
}
