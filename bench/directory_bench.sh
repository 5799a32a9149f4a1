#!/usr/bin/env bash
# The company directory as address book: a slapd of 100,000 inetOrgPerson entries on
# loopback (StartTLS, a bind), one job item naming 100 people by display name (To) and 100 by
# a unique part of it (Cc), against the same item with the 200 plain addresses and no book.
# Prints the wall time and the peak memory of each run of the real program (median of five;
# the one-second pause after the item is in both) and the difference.
#   bench/directory_bench.sh [build folder]   (default: build-bench beside the sources)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=ON \
    -DQUELVOR_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quelvor >/dev/null

/usr/bin/python3 - "$work" "$build/quelvor" "$root/tests/support/ldap_server.py" <<'EOF'
import base64, os, shutil, statistics, subprocess, sys, time

work, program, server_script = sys.argv[1:4]
N = 100_000

def line(attribute, value):
    if value.isascii():
        return f"{attribute}: {value}\n"
    return f"{attribute}:: {base64.b64encode(value.encode()).decode()}\n"

givens = ["Anna", "Bernd", "Claudia", "Dieter", "Eva", "Frank", "Greta", "Hans", "Ines", "Jörg"]
surnames = ["Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker"]
ldif = os.path.join(work, "people.ldif")
with open(ldif, "w", encoding="utf-8") as f:
    for i in range(N):
        given = givens[i % len(givens)]
        sn = f"{surnames[i % len(surnames)]}-{i:06d}"
        f.write(f"dn: uid=p{i},ou=people,dc=example,dc=org\nobjectClass: inetOrgPerson\n"
                f"uid: p{i}\n" + line("cn", f"{given} {sn}") + line("sn", sn) +
                line("givenName", given) + line("displayName", f"{given} {sn}") +
                f"mail: p{i}@example.org\n\n")

started = time.monotonic()
server = subprocess.Popen([sys.executable, server_script, "--dir", os.path.join(work, "ldap"),
                           "--ldif", ldif, "--tls"], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().split()[0])
print(f"directory of {N:,} entries loaded and started in {time.monotonic() - started:.1f} s")

picked = [i * (N // 200) + 7 for i in range(200)]
def name(i):
    return f"{givens[i % len(givens)]} {surnames[i % len(surnames)]}-{i:06d}"
by_name = ";".join(name(i) for i in picked[:100])
# A unique part: the number of the surname, which no other name holds.
by_part = ";".join(f"{i:06d}" for i in picked[100:])
plain_to = ";".join(f"p{i}@example.org" for i in picked[:100])
plain_cc = ";".join(f"p{i}@example.org" for i in picked[100:])

def run(book, to, cc):
    folder = os.path.join(work, f"run-{time.monotonic_ns()}")
    os.makedirs(folder)
    shutil.copy(program, folder)
    ini = ("[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
           "[Mailsystem]\r\nAbsender=bench@example.org\r\n")
    if book:
        ini += (f"Adressbuch=ldap://127.0.0.1:{port}/ou=people,dc=example,dc=org\r\n"
                f"AdressbuchLogin=cn=admin,dc=example,dc=org,geheim\r\n"
                f"Zertifikate={work}/ldap/cert.pem\r\n")
    open(os.path.join(folder, "QUELVOR.INI"), "w", encoding="utf-8").write(ini)
    open(os.path.join(folder, "job.txt"), "w", encoding="utf-8").write(
        f"#AN#{to}\r\n#CC#{cc}\r\n#BT#Rundschreiben\r\n#TX#Text\r\n#SE#\r\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    begin = time.monotonic()
    child = subprocess.Popen([os.path.join(folder, "quelvor"), "/S"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - begin
    err = child.stderr.read().decode()
    if status != 0:
        sys.exit(f"run failed ({status}): {err}")
    mails = os.listdir(os.path.join(folder, "Postausgang", "new"))
    text = open(os.path.join(folder, "Postausgang", "new", mails[0]), encoding="utf-8").read()
    missing = [i for i in picked if f"p{i}@example.org" not in text]
    if missing:
        sys.exit(f"not resolved: {missing[:5]}")
    shutil.rmtree(folder)
    return seconds, usage.ru_maxrss / 1024

results = {}
for label, args in (("plain addresses", (False, plain_to, plain_cc)),
                    ("directory names", (True, by_name, by_part))):
    runs = [run(*args) for _ in range(5)]
    results[label] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
    print(f"{label:16}  wall {results[label][0]:6.3f} s  peak {results[label][1]:6.1f} MB  "
          f"(min {min(r[0] for r in runs):.3f} s, max {max(r[0] for r in runs):.3f} s)")
extra = results["directory names"][0] - results["plain addresses"][0]
memory = results["directory names"][1] - results["plain addresses"][1]
print(f"200 names resolved in the directory: {extra:+.3f} s, {memory:+.1f} MB peak")
server.stdin.close()
server.wait()
EOF
