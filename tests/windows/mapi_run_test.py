#!/usr/bin/env python3
"""Runs the real quelvor.exe from the Windows zip under Wine against the recording mapi32.dll
files and checks the exact Simple MAPI calls of whole runs.

    mapi_run_test.py ZIP MAPI_FOLDER WORK_FOLDER

MAPI_FOLDER holds recording/, ansi/ and empty/, each with a mapi32.dll. WINEPREFIX must name
an initialised prefix. Every run gets a folder of its own under WORK_FOLDER; Wine may drop
redirected standard streams, so the program's streams and the DLL's log are files. The
offscreen platform is asked for on the command line: a Windows process started through a
running wineserver need not see this environment.
"""

import os
import re
import shutil
import subprocess
import sys
import zipfile

ZIP, MAPI, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
WINE = os.environ.get("WINE", "wine")
# A run ends by itself well within this; only a hanging one meets it.
HANG_LIMIT = 600

INI = "[Main]\r\nInputDat=Auftrag.txt\r\nMailLogin={login}\r\nMailSend={send}\r\n{extra}"
JOB = (
    "Auftrag vom Organizer\n"
    "#AN#Meier\n"
    "#CC#b@example.org\n"
    "#BT#Grüße aus Köln\n"
    "#TX#Hallo Herr Meier,\n"
    "\n"
    "anbei die Unterlagen für Montag.\n"
    "#SE#\n"
    "#AN#Müller; Schulz\n"
    "#BT#Termin Dienstag\n"
    "#TX#Der Termin bleibt.\n"
    "#SE#\n"
    "#AN#anna@example.com\n"
    "#CC#Schulz\n"
    "#BT#Rückfrage\n"
    "#TX#Bitte um Rückmeldung.\n"
    "#SE#\n"
)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def unescape(text):
    return re.sub(r"\\(x[0-9a-f]{2}|.)", lambda m: {"r": "\r", "n": "\n"}.get(
        m.group(1), chr(int(m.group(1)[1:], 16)) if m.group(1).startswith("x") else m.group(1)),
        text)


def fields(line):
    """The key=value fields of a log line; values quoted or bare, lists for to= and cc=."""
    result = {"call": line.split(" ", 1)[0], "to": [], "cc": []}
    for key, value in re.findall(r'(\w+)=((?:"(?:\\.|[^"\\])*"|[^ ]+)(?:,(?:"(?:\\.|[^"\\])*"|[^ ,]+))*)',
                                 line):
        parts = [unescape(p[1:-1]) if p.startswith('"') else p
                 for p in re.findall(r'"(?:\\.|[^"\\])*"|[^,]+', value)]
        if key in ("to", "cc"):
            result[key].append(parts)
        else:
            result[key] = parts[0] if len(parts) == 1 else parts
    result["answer"] = int(line.rsplit("-> ", 1)[1])
    return result


def run(name, dll="recording", answers="", login="?", send="1", extra="", job=JOB):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with zipfile.ZipFile(ZIP) as z:
        z.extractall(folder)
    with open(os.path.join(folder, "QUELVOR.INI"), "w", encoding="utf-8", newline="") as f:
        f.write(INI.format(login=login, send=send, extra=extra))
    with open(os.path.join(folder, "Auftrag.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(job)
    overrides = "mapi32=d"
    if dll == "builtin":
        overrides = "mapi32=b"
    elif dll:
        shutil.copy(os.path.join(MAPI, dll, "mapi32.dll"), folder)
        overrides = "mapi32=n"
    with open(os.path.join(folder, "mapi-answers.txt"), "w") as f:
        f.write(answers)
    env = dict(os.environ, WINEDLLOVERRIDES=overrides + ";mscoree,mshtml=", WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    with open(os.path.join(folder, "stdout.txt"), "wb") as out, \
            open(os.path.join(folder, "stderr.txt"), "wb") as err:
        try:
            status = subprocess.run(
                [WINE, os.path.join(folder, "quelvor.exe"), "/S", "-platform", "offscreen"],
                cwd=folder,
                                    env=env, stdout=out, stderr=err, timeout=HANG_LIMIT).returncode
        except subprocess.TimeoutExpired:
            status = None
    check(status is not None, name + ": the program ends by itself")
    calls = []
    log = os.path.join(folder, "mapi-calls.txt")
    if os.path.exists(log):
        with open(log, encoding="utf-8") as f:
            calls = [fields(line.rstrip("\n")) for line in f if line.strip()]
    with open(os.path.join(folder, "stderr.txt"), encoding="utf-8", errors="replace") as f:
        report = f.read()
    print("%s: exit %s, %d calls" % (name, status, len(calls)))
    return status, calls, report


def of(calls, *names):
    return [c for c in calls if c["call"] in names]


def check_whole_run(name, calls, send_call):
    logons = of(calls, "MAPILogon")
    check(len(logons) == 1, name + ": one MAPILogon")
    check(logons and int(logons[0]["flags"], 16) & 0x1, name + ": MAPILogon with MAPI_LOGON_UI")
    sends = of(calls, "MAPISendMail", "MAPISendMailW")
    check([c["call"] for c in sends] == [send_call] * 3, name + ": three " + send_call)
    check(all(int(c["flags"], 16) & 0x8 == 0 for c in sends), name + ": no MAPI_DIALOG")
    check(len(of(calls, "MAPILogoff")) == 1 and calls[-1]["call"] == "MAPILogoff",
          name + ": one MAPILogoff, the last call")
    frees = of(calls, "MAPIFreeBuffer")
    check(len(frees) == len(of(calls, "MAPIResolveName")) and frees and frees[-1]["open"] == "0",
          name + ": every buffer MAPI gave is freed")
    return sends


# The whole job: three messages with To and CC, umlauts intact, CR LF in the bodies.
status, calls, report = run("three-items")
check(status == 0, "three-items: exit 0")
sends = check_whole_run("three-items", calls, "MAPISendMailW")
if len(sends) == 3:
    check([s["subject"] for s in sends] == ["Grüße aus Köln", "Termin Dienstag", "Rückfrage"],
          "three-items: subjects with umlauts")
    check(sends[0]["body"] == "Hallo Herr Meier,\r\n\r\nanbei die Unterlagen für Montag.\r\n",
          "three-items: body with CR LF: %r" % sends[0]["body"])
    check(all("\n" not in s["body"].replace("\r\n", "") for s in sends),
          "three-items: no bare line feed in a body")
    check([r[0] for r in sends[0]["to"]] == ["Meier"] and
          sends[0]["to"][0][1] == "SMTP:meier@example.test" and
          [r[1] for r in sends[0]["cc"]] == ["SMTP:b@example.org"],
          "three-items: To and CC of item 1 as resolved: %r %r" % (sends[0]["to"], sends[0]["cc"]))
    check([r[0] for r in sends[1]["to"]] == ["Müller", "Schulz"] and not sends[1]["cc"],
          "three-items: two To of item 2")
    check([r[1] for r in sends[2]["to"]] == ["SMTP:anna@example.com"] and
          [r[0] for r in sends[2]["cc"]] == ["Schulz"], "three-items: To and CC of item 3")
resolves = of(calls, "MAPIResolveName")
check([r["name"] for r in resolves] == ["Meier", "b@example.org", "Müller", "Schulz",
                                        "anna@example.com", "Schulz"],
      "three-items: each recipient resolved once, in order")

# Without MAPISendMailW: the ANSI call, the texts through the ANSI code page.
status, calls, report = run("ansi", dll="ansi")
check(status == 0, "ansi: exit 0")
sends = check_whole_run("ansi", calls, "MAPISendMail")
check([s["subject"] for s in sends] == ["Grüße aus Köln", "Termin Dienstag", "Rückfrage"],
      "ansi: subjects with umlauts")

# The user cancels the second message: the others go, no report.
status, calls, report = run("cancel-second", answers="MAPISendMail 2 1\n")
check(status == 0, "cancel-second: exit 0")
sends = of(calls, "MAPISendMailW")
check([s["answer"] for s in sends] == [0, 1, 0], "cancel-second: items 1 and 3 submitted")
check("3200" not in report, "cancel-second: no report: %r" % report)

# An unknown recipient: the report with 32014 from MAPIMessages, and the run ends.
status, calls, report = run("unknown-recipient", answers="MAPISendMail 1 14\n")
check(status == 1, "unknown-recipient: exit 1, was %s" % status)
check("32014" in report and "MAPIMessages" in report and "Unbekannter Empfänger" in report,
      "unknown-recipient: report with 32014 and MAPIMessages: %r" % report)
check(len(of(calls, "MAPISendMailW")) == 1, "unknown-recipient: nothing after the failure")

# A name the mail program does not know at resolution.
status, calls, report = run("unresolved", answers="MAPIResolveName 1 14\n")
check(status == 1 and "32014" in report and "Meier" in report,
      "unresolved: report names the entry: %r" % report)

# The login of the settings is the profile; a refused one is 32003 from MAPISession.
status, calls, report = run("login", login="Büro,geheim", answers="MAPILogon 1 3\n")
logons = of(calls, "MAPILogon")
check(logons and logons[0]["profile"] == "Büro" and logons[0]["password"] == "set",
      "login: profile and password handed on: %r" % logons)
check(status == 1 and "32003" in report and "MAPISession" in report and "geheim" not in report,
      "login: report with 32003, without the password: %r" % report)

# A library without Simple MAPI, and none at all: said at sign-on.
status, calls, report = run("empty-dll", dll="empty")
check(status == 1 and "MAPILogon" in report and "Simple MAPI" in report,
      "empty-dll: report names what is missing: %r" % report)
status, calls, report = run("no-dll", dll=None)
check(status == 1 and "mapi32.dll" in report, "no-dll: report names the library: %r" % report)

# Settings for a Linux transport are refused before any MAPI call.
status, calls, report = run("linux-transport", extra="[Mailsystem]\r\nTransport=smtp\r\n")
check(status == 1 and "smtp" in report and "Linux" in report and not calls,
      "linux-transport: refused with a clear report: %r" % report)

# Wine's own mapi32 hands the message as a mailto: URL to the mail program of the registry;
# a stand-in there writes down what it got. With MailSend=0 nothing is resolved first.
standin = os.path.join(WORK, "mailer.sh")
caught = os.path.join(WORK, "mailto.txt")
if os.path.exists(caught):
    os.remove(caught)
with open(standin, "w") as f:
    f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % caught)
os.chmod(standin, 0o755)
subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Mailers", "/d",
                standin, "/f"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
job = "#AN#Anna <anna@example.com>\n#CC#b@example.org\n#BT#Grüße aus Köln\n#TX#Hallo\nZeile 2\n#SE#\n"
status, calls, report = run("wine-mapi", dll="builtin", send="0", job=job)
check(status == 0, "wine-mapi: exit 0: %r" % report)
urls = open(caught).read().split() if os.path.exists(caught) else []
check(len(urls) == 1 and urls[0].startswith("mailto:anna@example.com?"),
      "wine-mapi: one mailto: URL to the To address: %r" % urls)
check(urls and "cc=b@example.org" in urls[0] and "subject=Gr%FC%DFe%20aus%20K%F6ln" in urls[0] and
      "body=Hallo%0D%0AZeile%202%0D%0A" in urls[0],
      "wine-mapi: CC, subject and body with CR LF in the URL: %r" % urls)

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all Windows checks passed")
