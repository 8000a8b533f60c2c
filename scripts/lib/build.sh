# Sourced by scripts/run and scripts/test: how a build folder is configured and how many jobs
# build and test, so that both commands share one plain build folder (a run after a test, or a
# test after a run, rebuilds nothing). Expects $top, the checkout.

# PAVREL_JOBS: the parallel jobs of builds and tests (all cores by default).
jobs="${PAVREL_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "$(basename "$0"): PAVREL_JOBS is a number of jobs (1 or more), not \"$jobs\"" >&2
    exit 2
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# configure <folder> [cmake arguments...]
configure() {
    local build="$1"
    shift
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" \
        >/dev/null
}

# configure_plain <folder>: the plain build, without sanitizers.
configure_plain() {
    configure "$1" -DPAVREL_SANITIZE=
}
