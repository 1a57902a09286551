# Shared set-up of scripts/run and scripts/test: packages, configure, build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PRESET="${KX_PRESET:-default}"
BUILD_DIR="$ROOT/build/$PRESET"
JOBS="${KX_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kelmoxr-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

kx_setup() {
  "$ROOT/scripts/deps"
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake --preset "$PRESET" -S "$ROOT" -DKX_WERROR="${KX_WERROR:-$werror}" >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS"
}
