# Shared set-up of ./scripts/play and ./scripts/check: the Debian packages the build needs,
# then configure and build. Sourced, not run.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SPELLSTACK_BUILD:-$top/build}"

# need_packages PKG...: installs what is missing (as root), or prints the exact command.
need_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "These packages are missing. Install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

base_packages=(g++ make cmake pkg-config libsdl2-dev libxmp-dev libenet-dev libgtest-dev libbenchmark-dev)
base_packages+=(libpng-dev) # tools/mkdata writes the desktop icons through libpng
base_packages+=(libebur128-dev) # tools/mkdata levels the effects by loudness; the tests measure it
# spellstack-server: Boost.Beast and Asio, OpenSSL (TLS), SQLite, libpq, libsodium, nlohmann-json
base_packages+=(libboost-dev libssl-dev libsqlite3-dev libpq-dev libsodium-dev nlohmann-json3-dev)

# configure_and_build DIR [TARGET...]: configures DIR the first time (later runs let the build
# re-configure itself when a CMake file changed), then builds the targets (default: all).
configure_and_build() {
    local dir="$1"; shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$top" --preset plain -B "$dir" >/dev/null
    fi
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}
