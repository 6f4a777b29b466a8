#!/usr/bin/env bash
# The signature logins of the demo, sourced by demo.sh. demo_signature_args prints, one a line, the arguments
# that make fake-exchange create, at run time, a demo certificate authority (kept in the demo's own
# folder, never in the sources), a key container of the demo member in the terminal's data folder
# of the demo, and start the fake crypto service (127.0.0.1:49018) and the fake card reader
# (127.0.0.1:8084) where those ports are free. demo_signature_env exports the data folder the
# terminal then reads its key containers from.
demo_signature_dir() {
    echo "${DEMO_DIR:-$1/demo}"
}

demo_signature_args() {
    local dir
    dir="$(demo_signature_dir "$1")"
    mkdir -p "$dir/pki" "$dir/data/QUVO/Kestrona"
    chmod 700 "$dir/pki"
    printf '%s\n' --signature-demo "$dir/pki" "$dir/data/QUVO/Kestrona"
}

demo_signature_env() {
    XDG_DATA_HOME="$(demo_signature_dir "$1")/data"
    export XDG_DATA_HOME
}
