#!/usr/bin/env bash
# Builds everything, starts the fake exchange on the terminal's local test address and starts the
# terminal against it. The terminal's <exe>.ini beside the built executable selects that address.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)" --target Kestrona fake-exchange

exe="$build/terminal/Kestrona"
cat > "$exe.ini" <<'INI'
[PathLoader]
PathLoaderURLType=1
AllowSetProxy=1
INI

# The signature logins: demo authority, key container, fake crypto service and card reader.
. "$top/scripts/demo-signature.sh"
mapfile -t signature_args < <(demo_signature_args "$build")
"$build/tests/fakes/fake-exchange" --port 18080 "${signature_args[@]}" &
fake=$!
trap 'kill $fake 2>/dev/null || true' EXIT
sleep 0.5
demo_signature_env "$build"
"$exe"
