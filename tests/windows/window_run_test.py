#!/usr/bin/env python3
"""Runs the real quelvor.exe from the Windows zip with its window on a Wine desktop on an X
server of its own (Xvfb), and looks at the window from outside: through window_probe.exe,
which asks Windows for the window's title, client area and frame, reads the status list's
lines back from the screen and presses real keys, and through xwininfo, which measures the X
window Wine made for it. The mail calls go to the recording mapi32.dll.

    window_run_test.py ZIP MAPI_FOLDER PROBE_EXE WORK_FOLDER

WINEPREFIX must name an initialised prefix; this test ends its wineserver when it is done.
Wine's own desktop (explorer /desktop) stands in for the Windows desktop: Wine draws the
frames and places the windows where they ask to be, as Windows does, and keeps the
programs' windows off the host's window manager.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

ZIP, MAPI, PROBE, SUITE, WORK = (os.path.abspath(a) for a in sys.argv[1:6])
WINE = os.environ.get("WINE", "wine")
WINESERVER = os.environ.get("WINESERVER", "wineserver")
# Only what never comes meets these; every wait ends as soon as its condition holds.
START_LIMIT = 120
HANG_LIMIT = 600
DESKTOP = "QuelvorTest,1024x768"

INI = "[Main]\r\nInputDat=Auftrag.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
JOB = ("#AN#a@example.org\n#BT#Eins\n#SE#\n"
       "#AN#b@example.org\n#BT#Zwei\n#SE#\n"
       "#AN#c@example.org\n#BT#Drei\n#SE#\n")
# Start, reading, "Verarbeitung gestartet...", three "Senden", "Fertig...".
AFTER_RUN = 7

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + START_LIMIT
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline or server.poll() is not None:
            server.kill()
            sys.exit("Xvfb gave no display number")
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def x_windows(display, title):
    """The X windows with that name: (program, width, height, x, y) from xwininfo."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True, timeout=START_LIMIT).stdout
    pattern = re.compile(r'0x[0-9a-f]+ "%s": \("([^"]*)" "[^"]*"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)'
                         % re.escape(title))
    return [(m.group(1),) + tuple(int(g) for g in m.groups()[1:]) for m in pattern.finditer(out)]


def parse(lines):
    """The probe's result lines by their first word; a window line's fields as a dict."""
    result = {}
    for line in lines:
        word, _, rest = line.partition(" ")
        if word == "window":
            title = re.match(r"title=(.*?) client=", rest).group(1)
            fields = dict(re.findall(r"(\w+)=(\S+)", rest[rest.index(" client="):]))
            fields["title"] = title
            result["window"] = fields
        elif word == "lines":
            result.setdefault("lines", []).append([int(n) for n in rest.split(",")])
        else:
            result.setdefault(word, []).append(rest)
    return result


def run(name, steps, display, on_hold=None):
    """One start of the program under the probe; the probe's findings and the MAPI calls."""
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with zipfile.ZipFile(ZIP) as z:
        z.extractall(folder)
    with open(os.path.join(folder, "QUELVOR.INI"), "w", encoding="utf-8", newline="") as f:
        f.write(INI)
    with open(os.path.join(folder, "Auftrag.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(JOB)
    shutil.copy(os.path.join(MAPI, "recording", "mapi32.dll"), folder)
    open(os.path.join(folder, "mapi-answers.txt"), "w").close()
    results = os.path.join(folder, "probe.txt")
    released = os.path.join(folder, "looked")
    # Each step writes one line: the probe waits at HOLD once the steps before it are done.
    hold_at = steps.index("HOLD") if "HOLD" in steps else None
    steps = [s.replace("HOLD", "hold:" + windows_path(released)) for s in steps]
    env = dict(os.environ, DISPLAY=display, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mapi32=n;mscoree,mshtml=")
    with open(os.path.join(folder, "wine.txt"), "wb") as log:
        wine = subprocess.Popen([WINE, "explorer", "/desktop=" + DESKTOP, windows_path(PROBE),
                                 windows_path(results),
                                 windows_path(os.path.join(folder, "quelvor.exe"))] + steps,
                                cwd=folder, env=env, stdout=log, stderr=log)
    seen = []
    held = False
    deadline = time.monotonic() + HANG_LIMIT
    while time.monotonic() < deadline:
        if os.path.exists(results):
            with open(results, encoding="utf-8") as f:
                seen = f.read().splitlines()
        if hold_at is not None and not held and len(seen) >= hold_at and \
                not seen[-1].startswith("fail"):
            if on_hold:
                on_hold(parse(seen), folder)
            open(released, "w").close()
            held = True
        if seen and (seen[-1] == "done" or seen[-1].startswith("fail")):
            break
        time.sleep(0.05)
    try:
        wine.wait(timeout=START_LIMIT)
    except subprocess.TimeoutExpired:
        pass  # the desktop's explorer may linger; the wineserver goes at the end
    check(seen and seen[-1] == "done", "%s: the probe ran every step: %r" % (name, seen))
    calls = []
    log = os.path.join(folder, "mapi-calls.txt")
    if os.path.exists(log):
        with open(log, encoding="utf-8") as f:
            calls = [line.split(" ", 1)[0] for line in f if line.strip()]
    print("%s: %s" % (name, "; ".join(seen)))
    return parse(seen), calls


def ran_once(name, calls):
    check(calls.count("MAPILogon") == 1 and calls.count("MAPISendMailW") == 3 and
          calls[-1:] == ["MAPILogoff"], "%s: one whole run of three items: %r" % (name, calls))


def shown_during_run(name, counts):
    """What the screen showed while the run held the thread: a growing list, never blank.
    Wine hands a window's drawing to the X server when the program next looks at its
    messages, which a run does before each line: a line shows once the next one is written,
    so the last "Senden" line comes with "Fertig...". Each line before it stays on the screen
    for the second's pause after its item."""
    check(counts == sorted(set(counts)), "%s: the list only grows: %r" % (name, counts))
    check(all(n in counts for n in range(3, AFTER_RUN - 1)),
          "%s: each line shows while the run goes on: %r" % (name, counts))


def main():
    os.makedirs(WORK, exist_ok=True)
    # A wineserver left from the runs before belongs to no X server; this one starts afresh.
    subprocess.run([WINESERVER, "-k"], stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], stderr=subprocess.DEVNULL)
    server, display = start_xvfb()
    try:
        scenarios(display)
        suite(display)
    finally:
        subprocess.run([WINESERVER, "-k"], stderr=subprocess.DEVNULL)
        server.terminate()
        try:
            server.wait(timeout=START_LIMIT)
        except subprocess.TimeoutExpired:
            server.kill()
    if failures:
        print("%d window check(s) failed" % len(failures))
        sys.exit(1)
    print("all window checks passed")


def scenarios(display):
    # Without /S the window waits: its place and size, the X window Wine made for it, nothing
    # sent until Alt+S; after the run Enter presses Ende, which has the focus.
    outside = {}

    def look(found, folder):
        outside["x"] = x_windows(display, "Quelvor")
        outside["calls before"] = os.path.exists(os.path.join(folder, "mapi-calls.txt"))

    found, calls = run("interactive", ["start:", "window", "lines:2", "quiet:3000", "HOLD",
                                       "key:alt+s", "lines:%d" % AFTER_RUN, "key:return", "exit"],
                       display, look)
    window = found.get("window", {})
    check(window.get("title") == "Quelvor", "interactive: title Quelvor: %r" % window)
    check(window.get("client") == "599x326", "interactive: client area 599 x 326: %r" % window)
    check(window.get("origin") == "6,104", "interactive: client area at 6,104: %r" % window)
    check(window.get("foreground") == "1", "interactive: the window is the active one")
    frame = window.get("frame", "0,0,0x0")
    fx, fy, size = frame.split(",")
    fw, fh = size.split("x")
    check([(w[0], w[1], w[2], w[3], w[4]) for w in outside.get("x", [])] ==
          [("quelvor.exe", int(fw), int(fh), int(fx), int(fy))],
          "interactive: one X window of quelvor.exe, as large as the frame %s: %r" %
          (frame, outside.get("x")))
    check(int(fw) > 599 and int(fh) > 326, "interactive: a frame around the client area: " + frame)
    check(found.get("quiet") == ["lines 2,2"] and outside.get("calls before") is False,
          "interactive: without /S the program waits: %r" % found.get("quiet"))
    counts = found.get("lines", [[], []])
    check(counts[0][-1:] == [2], "interactive: start and reading lines shown: %r" % counts)
    shown_during_run("interactive", counts[1] if len(counts) > 1 else [])
    check(found.get("exit") == ["0"], "interactive: Enter after the run ends with 0")
    ran_once("interactive", calls)

    # Tab goes from the send button to Ende: Space there ends the program, nothing is sent.
    found, calls = run("tab-to-ende", ["start:", "window", "lines:2", "key:tab space", "exit"],
                       display)
    check(found.get("exit") == ["0"] and not calls,
          "tab-to-ende: Space on Ende ends without a run: %r %r" % (found.get("exit"), calls))

    # Send, Ende, the list and back to send: Space runs the job; Alt+E ends the program.
    found, calls = run("tab-round", ["start:", "window", "lines:2", "key:tab tab tab space",
                                     "lines:%d" % AFTER_RUN, "key:alt+e", "exit"], display)
    check(found.get("exit") == ["0"], "tab-round: Alt+E ends with 0: %r" % found.get("exit"))
    ran_once("tab-round", calls)

    # The close box while idle ends the program; nothing is sent.
    found, calls = run("close-box", ["start:", "window", "lines:2", "close", "exit"], display)
    check(found.get("exit") == ["0"] and not calls,
          "close-box: ends with 0 without a run: %r %r" % (found.get("exit"), calls))

    # /S: the run starts by itself, the lines show as it goes, and the program ends by itself.
    found, calls = run("unattended", ["start:/S", "window", "watch", "exit"], display)
    check(found.get("window", {}).get("client") == "599x326",
          "unattended: client area 599 x 326: %r" % found.get("window"))
    shown_during_run("unattended", (found.get("lines") or [[]])[0])
    check(found.get("exit") == ["0"], "unattended: ends by itself with 0: %r" % found.get("exit"))
    ran_once("unattended", calls)


def suite(display):
    """window_tests.exe on the same desktop; its results as GoogleTest XML."""
    folder = os.path.join(WORK, "suite")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with zipfile.ZipFile(ZIP) as z:
        z.extractall(folder)
    for name in os.listdir(SUITE):
        shutil.copy(os.path.join(SUITE, name), folder)
    xml = os.path.join(folder, "window_tests.xml")
    env = dict(os.environ, DISPLAY=display, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mapi32=n;mscoree,mshtml=")
    with open(os.path.join(folder, "window_tests.out"), "wb") as log:
        wine = subprocess.Popen([WINE, "explorer", "/desktop=" + DESKTOP,
                                 windows_path(os.path.join(folder, "window_tests.exe")),
                                 "-platform", "windows", "--gtest_output=xml:" + windows_path(xml)],
                                cwd=folder, env=env, stdout=log, stderr=log)
    report = ""
    deadline = time.monotonic() + HANG_LIMIT
    while time.monotonic() < deadline and "</testsuites>" not in report:
        time.sleep(0.1)
        if os.path.exists(xml):
            with open(xml, encoding="utf-8", errors="replace") as f:
                report = f.read()
    try:
        wine.wait(timeout=START_LIMIT)
    except subprocess.TimeoutExpired:
        pass
    totals = re.search(r'<testsuites tests="(\d+)" failures="(\d+)" disabled="\d+" errors="(\d+)"',
                       report)
    passed = bool(totals) and totals.group(2) == "0" and totals.group(3) == "0"
    print("window_tests: %s" % ("%s tests passed" % totals.group(1) if passed else "FAILED"))
    for message in re.findall(r'failure message="([^"]*)"', report)[:20]:
        print("  " + message.replace("&#x0A;", " | "))
    check(passed, "window_tests: every test passed (see %s)" % folder)


main()
