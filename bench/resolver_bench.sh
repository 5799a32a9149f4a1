#!/usr/bin/env bash
# Name resolution in company directories of 10, 1,000 and 100,000 contacts: per recipient an
# exact name, the same in upper case, a unique part of it and an unknown name, beside a plain
# QHash lookup of the same names in the same run; the time to load each book; and the peak
# memory of a run of the real program (one item, exit after it) with each book and with none.
#   bench/resolver_bench.sh [build folder]   (default: build-bench beside the sources)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELVOR_TESTS=ON \
    -DQUELVOR_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target resolver_bench quelvor >/dev/null

export QT_QPA_PLATFORM=offscreen
"$build/bench/resolver_bench" --benchmark_min_time=1s --benchmark_out="$work/result.json" \
    --benchmark_out_format=json

# The real program in a folder of its own, as cron would start it, once per book. The books
# are the ones the benchmark wrote into the temporary folder.
/usr/bin/python3 - "$work" "$build/quelvor" "$work/result.json" <<'EOF'
import json, os, re, shutil, subprocess, sys, tempfile, time

work, program, result = sys.argv[1:4]
runs = {b["name"]: b for b in json.load(open(result))["benchmarks"]}

def figure(name):
    b = runs.get(name)
    if not b or b.get("error_occurred"):
        return None
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale  # ns

def peak_of_a_run(book):
    folder = tempfile.mkdtemp(dir=work)
    shutil.copy(program, folder)
    ini = "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n" \
          "[Mailsystem]\r\nAbsender=bench@example.org\r\n"
    name = "x@example.org"
    if book:
        ini += "Adressbuch=" + book + "\r\n"
        with open(book, encoding="utf-8") as f:
            name = re.search(r"^FN:(.*?)\r?$", f.read(65536), re.M).group(1)
    open(os.path.join(folder, "QUELVOR.INI"), "w", newline="").write(ini)
    open(os.path.join(folder, "job.txt"), "w", encoding="utf-8", newline="").write(
        f"#AN#{name}\r\n#CC#{name.upper()}\r\n#BT#Bench\r\n#TX#Text\r\n#SE#\r\n")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # A fresh interpreter per run, so that the peak is this run's alone.
    probe = ("import resource, subprocess, sys, time\n"
             "t = time.monotonic()\n"
             "r = subprocess.run(sys.argv[1:], capture_output=True)\n"
             "print(r.returncode, time.monotonic() - t,"
             " resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024)\n")
    out = subprocess.run([sys.executable, "-c", probe, os.path.join(folder, "quelvor"), "/S"],
                         capture_output=True, text=True, env=env, check=True).stdout.split()
    return int(out[0]), float(out[1]), float(out[2])

print()
print(f"{'contacts':>9} {'exact':>9} {'ignoring case':>14} {'partial':>10} {'unknown':>10}"
      f" {'QHash':>8} {'exact/QHash':>12} {'case/QHash':>11} {'load':>9} {'run peak':>9}")
ok = True
code, seconds, base = peak_of_a_run(None)
print(f"{'no book':>9} {'':>9} {'':>14} {'':>10} {'':>10} {'':>8} {'':>12} {'':>11} {'':>9}"
      f" {base:6.1f} MB")
for n in (10, 1000, 100000):
    exact = figure(f"BM_Resolve/exact/{n}")
    case = figure(f"BM_Resolve/ignoring_case/{n}")
    partial = figure(f"BM_Resolve/partial/{n}")
    unknown = figure(f"BM_Resolve/unknown/{n}")
    plain = figure(f"BM_QHashLookup/{n}")
    load = figure(f"BM_Load/{n}")
    book = os.path.join(tempfile.gettempdir(), f"quelvor-bench-book-{n}.vcf")
    code, seconds, peak = peak_of_a_run(book)
    if None in (exact, case, partial, unknown, plain, load) or code != 0:
        print(f"{n:>9} no figures: see the errors above (program exit {code})")
        ok = False
        continue
    print(f"{n:>9} {exact:6.0f} ns {case:11.0f} ns {partial / 1e3:7.1f} µs {unknown / 1e3:7.1f} µs"
          f" {plain:5.0f} ns {exact / plain:11.1f}x {case / plain:10.1f}x {load / 1e6:6.1f} ms"
          f" {peak:6.1f} MB")
    if n == 100000:
        ok = (exact <= 20 * plain and case <= 20 * plain and partial < 1e6 and unknown < 1e6
              and load < 300e6 and peak < 80)
print("goals at 100,000 contacts: exact and ignoring case within 20 times QHash, partial and"
      " unknown under 1 ms, load under 300 ms, run peak under 80 MB:",
      "met" if ok else "NOT met")
sys.exit(0 if ok else 1)
EOF
