#!/usr/bin/env bash
# Builds everything, starts the fake exchange on the terminal's local test address and starts the
# terminal against it. The terminal's <exe>.ini beside the built executable selects that address.
#
# Run it again while a demo is open (the fake exchange answers on its port) and it starts one more
# terminal against the running fake, without building: a member and a broker side by side.
# BUILD_DIR chooses the build folder (default: build beside the sources).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
port=18080
exe="$build/terminal/Kestrona"

# The signature logins' part of the demo.
. "$top/scripts/demo-signature.sh"

fake_is_running() {
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo.sh: the terminal needs a display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  exit 1
fi

if fake_is_running; then
  if [ ! -x "$exe" ]; then
    echo "demo.sh: a program answers on port $port, but $exe is not built." >&2
    exit 1
  fi
  echo "demo.sh: the fake exchange already runs on port $port; starting one more terminal."
  demo_signature_env "$build"
  exec "$exe"
fi

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)" --target Kestrona fake-exchange

cat > "$exe.ini" <<'INI'
[PathLoader]
PathLoaderURLType=1
AllowSetProxy=1
INI

# The signature logins: demo authority, key container, fake crypto service and card reader.
mapfile -t signature_args < <(demo_signature_args "$build")
"$build/tests/fakes/fake-exchange" --port "$port" "${signature_args[@]}" &
fake=$!
trap 'kill $fake 2>/dev/null || true' EXIT
# Up and answering, or ended (its own message says why).
for _ in $(seq 1 50); do
  fake_is_running && break
  if ! kill -0 "$fake" 2>/dev/null; then
    wait "$fake" || true
    exit 1
  fi
  sleep 0.1
done
demo_signature_env "$build"
"$exe"
