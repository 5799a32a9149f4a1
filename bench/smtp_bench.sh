#!/bin/bash
# Messages per second to loopback SMTP servers (aiosmtpd): Quelvor's SmtpTransport over one
# session beside msmtp run once per message, same message, same servers, one run.
# Needs python3-aiosmtpd, openssl, msmtp and libbenchmark-dev.
#   bench/smtp_bench.sh [build folder]   (default: build-bench beside the sources)
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_BENCH=ON \
    -DQUELVOR_TESTS=ON >/dev/null
cmake --build "$build" --target smtp_bench >/dev/null

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj /CN=localhost \
    -addext subjectAltName=IP:127.0.0.1,DNS:localhost 2>/dev/null

user=bench
password=bench-$RANDOM$RANDOM

# Starts a server in the background; its port lands in the named file.
start_server() {
    local portfile=$1
    shift
    /usr/bin/python3 "$src/tests/support/smtp_server.py" "$@" >"$portfile" 2>"$portfile.log" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$portfile" ] && return 0
        sleep 0.1
    done
    echo "SMTP server did not start:" >&2
    cat "$portfile.log" >&2
    exit 1
}
start_server "$work/plain.port"
start_server "$work/tls.port" --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" \
    --auth "$user:$password" --require-tls-for-auth
plain_port=$(cat "$work/plain.port")
tls_port=$(cat "$work/tls.port")

cat >"$work/msmtprc" <<EOF
defaults
syslog off
logfile

account plain
host 127.0.0.1
port $plain_port
auth off
tls off

account tls
host 127.0.0.1
port $tls_port
auth on
user $user
password $password
tls on
tls_starttls on
tls_trust_file $work/cert.pem
EOF
chmod 600 "$work/msmtprc"

export QUELVOR_BENCH_SMTP_PLAIN_URL=smtp://127.0.0.1:$plain_port
export QUELVOR_BENCH_SMTP_TLS_URL=smtp://127.0.0.1:$tls_port
export QUELVOR_BENCH_SMTP_TLS_CA=$work/cert.pem
export QUELVOR_BENCH_SMTP_USER=$user
export QUELVOR_BENCH_SMTP_PASSWORD=$password
export QUELVOR_BENCH_MSMTP_CONFIG=$work/msmtprc

"$build/bench/smtp_bench" --benchmark_out="$work/result.json" --benchmark_out_format=json

/usr/bin/python3 - "$work/result.json" <<'EOF'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def per_message(name):
    b = runs.get(name)
    if not b or b.get("error_occurred"):
        return None
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    return b["real_time"] * scale
print()
print(f"{'':8} {'Quelvor, one session':>22} {'msmtp, per message':>20} {'ratio':>8}")
for kind, arg in (("plain", 0), ("tls", 1)):
    q = per_message(f"BM_QuelvorOneSession/tls:{arg}/min_time:2.000/real_time")
    m = per_message(f"BM_MsmtpPerMessage/tls:{arg}/min_time:2.000/real_time")
    if q is None or m is None:
        print(f"{kind:8} no figures: see the errors above")
        continue
    print(f"{kind:8} {q:13.0f} µs/msg {1e6 / q:5.0f}/s {m:11.0f} µs/msg {1e6 / m:4.0f}/s "
          f"{m / q:7.1f}x")
print("target: msmtp's cost per message at least 20 times Quelvor's")
EOF
