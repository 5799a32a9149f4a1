#!/usr/bin/env bash
# Quelvor side by side with what people would use instead, paired runs in one call
# (farm-bench: A and B in turn, min/median/max of each and of the ratio A/B):
#   the outbox on tmpfs and on disk against a minimal C Maildir writer,
#   the start of quelvor /S (offscreen) against a minimal Qt Widgets program,
#   the job file reader against std::getline and a memchr split, short and 1 MiB lines,
#   the queue flush of 5,000 messages on disk (with and without the sent folder) against
#   Python's smtplib on one connection, to the loopback aiosmtpd server of the tests,
#   SMTP per message over one connection, plain and STARTTLS with a login, against smtplib
#   on one connection (and msmtp, once per message, where it is installed).
# The pause is injected away by the benchmarks' run fixture, not subtracted.
#   bench/compare.sh [build folder] [runs]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}
runs=${2:-5}
items=2000
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=ON \
    -DQUELVOR_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target outbox_run c_outbox reader_compare flush_run smtp_run \
    quelvor minimal_qt book_compare >/dev/null

work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/quelvor-compare-XXXXXX)
job=$("$build/bench/outbox_run" make "$items")
probe=$("$build/bench/outbox_run" make 10)
trap 'rm -rf "$work" "$shm" "$job" "$probe"' EXIT

echo "# $(date -u +%Y-%m-%dT%H:%MZ), $(uname -srm), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs)"
# The C writer writes messages of the size Quelvor's outbox files have.
"$build/bench/outbox_run" "$probe" "$work/probe"
bytes=$(($(cat "$work"/probe/new/* | wc -c) / 10))
for place in "$shm" "$work"; do
    echo
    echo "## outbox, $items items of $bytes bytes, $(df --output=fstype "$place" | tail -1): Quelvor (A) against the C writer (B)"
    farm-bench -n "$runs" --timeout 600 \
        --vs "$build/bench/c_outbox $items $bytes $place/c" -- \
        "$build/bench/outbox_run" "$job" "$place/q"
    rm -rf "$place/c" "$place/q"
done

# What of the outbox ratio is the start of the process: a run of one item against one
# message of the C writer.
one=$("$build/bench/outbox_run" make 1)
echo
echo "## outbox, 1 item on tmpfs (the fixed cost of a run): Quelvor (A) against the C writer (B)"
farm-bench -n "$runs" --vs "$build/bench/c_outbox 1 $bytes $shm/c1" -- \
    "$build/bench/outbox_run" "$one" "$shm/q1"
rm -rf "$shm/c1" "$shm/q1" "$one"

# The program's start, offscreen, over an empty job file: what quelvor /S costs before its
# first item, against a Qt Widgets program that shows one window and quits.
mkdir -p "$work/start/quelvor"
: >"$work/start/empty.txt"
printf '[Main]\r\nInputDat=%s\r\nMailLogin=?\r\nMailSend=1\r\n\r\n[Mailsystem]\r\nTransport=outbox\r\nPostausgang=%s\r\nAbsender=bench@example.org\r\n' \
    "$work/start/empty.txt" "$work/start/box" >"$work/start/quelvor/QUELVOR.INI"
[ -e "$build/QUELVOR.INI" ] && echo "note: $build/QUELVOR.INI is read instead of the benchmark's settings"
echo
echo "## start-up, offscreen, an empty job file: quelvor /S (A) against a minimal Qt Widgets program (B)"
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/start" farm-bench -n $((runs * 4)) \
    --vs "$build/bench/minimal_qt" -- "$build/quelvor" /S

echo
echo "## reader"
"$build/bench/reader_compare" "$runs"

# The 100,000-contact book of the resolver benchmark, loaded, indexed and one name resolved,
# against reading the same file whole and filling a QHash from FN to EMAIL by a line split.
echo
echo "## the 100k book against a plain QHash"
"$build/bench/book_compare" "$runs"
for kind in quelvor qhash; do
    echo "  one load in a process of its own, $kind: $("$build/bench/book_compare" peak $kind)"
done

echo
echo "## queue flush, 5,000 messages on $(df --output=fstype "$work" | tail -1), against smtplib on one connection"
/usr/bin/python3 "$root/tests/support/smtp_server.py" >"$work/port" 2>"$work/server.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
for r in $(seq "$runs"); do
    q=$("$build/bench/flush_run" "smtp://127.0.0.1:$port" "$work/q$r" 5000)
    s=$("$build/bench/flush_run" "smtp://127.0.0.1:$port" "$work/s$r" 5000 "$work/sent$r")
    p=$(/usr/bin/python3 "$root/bench/smtplib_send.py" 127.0.0.1 "$port" 5000)
    echo "$q $s $p"
    rm -rf "$work/q$r" "$work/s$r" "$work/sent$r"
done | /usr/bin/python3 -c '
import statistics, sys
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
def show(label, values, unit):
    v = sorted(values)
    print(f"  {label:34} {v[0]:8.3f} {statistics.median(v):8.3f} {v[-1]:8.3f} {unit}")
print("  " + " " * 34 + "      min   median      max")
show("Quelvor flush", [r[0] for r in rows], "s")
show("Quelvor flush, sent copies", [r[1] for r in rows], "s")
show("smtplib, one connection", [r[2] for r in rows], "s")
show("speed against smtplib", [r[2] / r[0] for r in rows], "x (goal >= 0.8)")
show("sent copies / flush alone", [r[1] / r[0] for r in rows], "x (goal <= 1.3)")
'
kill "$server"

echo
smtp_messages=2000
echo "## SMTP per message, $smtp_messages messages over one connection, against smtplib (and msmtp, once per message)"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj /CN=localhost \
    -addext subjectAltName=IP:127.0.0.1,DNS:localhost 2>/dev/null
export QUELVOR_BENCH_SMTP_PASSWORD=bench-$RANDOM$RANDOM
/usr/bin/python3 "$root/tests/support/smtp_server.py" >"$work/plain.port" 2>"$work/plain.log" &
plain=$!
/usr/bin/python3 "$root/tests/support/smtp_server.py" --tls-cert "$work/cert.pem" \
    --tls-key "$work/key.pem" --auth "bench:$QUELVOR_BENCH_SMTP_PASSWORD" \
    --require-tls-for-auth >"$work/tls.port" 2>"$work/tls.log" &
tls=$!
for _ in $(seq 100); do [ -s "$work/plain.port" ] && [ -s "$work/tls.port" ] && break; sleep 0.1; done
plain_port=$(cat "$work/plain.port")
tls_port=$(cat "$work/tls.port")
# msmtp starts, connects and logs in once per message: a few messages tell its cost, given
# here scaled to the same number of messages.
msmtp_messages=20
msmtp_run() {
    local account=$1 start
    start=$(date +%s.%N)
    for _ in $(seq "$msmtp_messages"); do
        msmtp -C "$work/msmtprc" -a "$account" -f quelvor@example.org -- anna@example.net \
            <"$work/message.txt" || return 1
    done
    echo "$(date +%s.%N) $start" | awk -v n="$msmtp_messages" -v m="$smtp_messages" \
        '{ printf "%.4f\n", ($1 - $2) / n * m }'
}
have_msmtp=$(command -v msmtp || true)
if [ -n "$have_msmtp" ]; then
    /usr/bin/python3 -c '
import sys
sys.stdout.write("From: quelvor@example.org\nTo: anna@example.net\nSubject: Tagesbericht\n\n"
                 + "".join("Zeile %d: Bestand gepr=C3=BCft, Lieferung folgt am n=C3=A4chsten Werktag.\n" % i
                           for i in range(20)))' >"$work/message.txt"
    printf '%s\n' defaults 'syslog off' logfile \
        'account plain' 'host 127.0.0.1' "port $plain_port" 'auth off' 'tls off' \
        'account tls' 'host 127.0.0.1' "port $tls_port" 'auth on' 'user bench' \
        "password $QUELVOR_BENCH_SMTP_PASSWORD" 'tls on' 'tls_starttls on' \
        "tls_trust_file $work/cert.pem" >"$work/msmtprc"
    chmod 600 "$work/msmtprc"
fi
for r in $(seq "$runs"); do
    qp=$("$build/bench/smtp_run" "smtp://127.0.0.1:$plain_port" "$smtp_messages")
    pp=$(/usr/bin/python3 "$root/bench/smtplib_send.py" 127.0.0.1 "$plain_port" "$smtp_messages")
    qt=$(QUELVOR_BENCH_SMTP_USER=bench QUELVOR_BENCH_SMTP_TLS_CA="$work/cert.pem" \
        "$build/bench/smtp_run" "smtp://127.0.0.1:$tls_port" "$smtp_messages")
    pt=$(/usr/bin/python3 "$root/bench/smtplib_send.py" 127.0.0.1 "$tls_port" "$smtp_messages" \
        --starttls "$work/cert.pem" --user bench)
    if [ -n "$have_msmtp" ]; then
        echo "$qp $pp $qt $pt $(msmtp_run plain) $(msmtp_run tls)"
    else
        echo "$qp $pp $qt $pt"
    fi
done | /usr/bin/python3 -c '
import statistics, sys
n = int(sys.argv[1])
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
def show(label, values, unit, scale):
    v = sorted(x * scale for x in values)
    print(f"  {label:34} {v[0]:8.2f} {statistics.median(v):8.2f} {v[-1]:8.2f} {unit}")
print("  " + " " * 34 + "      min   median      max")
us = 1e6 / n
for kind, q, p, m in (("plain", 0, 1, 4), ("STARTTLS with AUTH PLAIN", 2, 3, 5)):
    print(f"  {kind}:")
    show("Quelvor, one session", [r[q] for r in rows], "µs/message", us)
    show("smtplib, one connection", [r[p] for r in rows], "µs/message", us)
    show("Quelvor / smtplib", [r[q] / r[p] for r in rows], "x", 1)
    if all(len(r) > m for r in rows):
        show("msmtp, once per message", [r[m] for r in rows], "µs/message", us)
        show("msmtp / Quelvor", [r[m] / r[q] for r in rows], "x", 1)
if not all(len(r) > 4 for r in rows):
    print("  (msmtp is not installed: no figures for it)")
' "$smtp_messages"
kill "$plain" "$tls"
