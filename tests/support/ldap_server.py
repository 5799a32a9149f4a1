#!/usr/bin/env python3
"""A throw-away OpenLDAP server on 127.0.0.1 for tests.

Writes a slapd.conf and an mdb database into --dir, loads the entries of --ldif with
slapadd, starts Debian's slapd in the foreground on a free port (ldap://, StartTLS with a
self-signed certificate when --tls) and a second one for ldaps://, and prints one line
"<ldap port> <ldaps port>" once both answer. It stops slapd when its standard input closes.

With --stall it starts no slapd: it accepts connections and never answers, for time limits.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import threading
import time

from server_common import free_port, make_certificate

SUFFIX = "dc=example,dc=org"
ROOT_DN = "cn=admin," + SUFFIX


def answers(port, deadline):
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def write_config(d, tls, root_password):
    lines = [
        "include /etc/ldap/schema/core.schema",
        "include /etc/ldap/schema/cosine.schema",
        "include /etc/ldap/schema/inetorgperson.schema",
        "modulepath /usr/lib/ldap",
        "moduleload back_mdb",
        f"pidfile {d}/slapd.pid",
        f"argsfile {d}/slapd.args",
        "sizelimit 500",
    ]
    if tls:
        lines += [f"TLSCertificateFile {d}/cert.pem", f"TLSCertificateKeyFile {d}/key.pem"]
    lines += [
        "database mdb",
        "maxsize 2147483648",
        f'suffix "{SUFFIX}"',
        f'rootdn "{ROOT_DN}"',
        f"rootpw {root_password}",
        f"directory {d}/db",
        "index objectClass eq",
        "index cn,sn,givenName,displayName,mail eq,sub",
        "access to * by * read",
    ]
    path = os.path.join(d, "slapd.conf")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def stall(deadline_seconds):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    held = []

    def accept():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            held.append(conn)

    threading.Thread(target=accept, daemon=True).start()
    port = server.getsockname()[1]
    print(f"{port} {port}", flush=True)
    # A bound on the test's side too: the server goes away by itself.
    threading.Timer(deadline_seconds, lambda: os._exit(0)).start()
    sys.stdin.read()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--ldif", help="entries below the suffix, loaded before the start")
    parser.add_argument("--tls", action="store_true", help="a certificate: StartTLS, ldaps")
    parser.add_argument("--root-password", default="geheim")
    parser.add_argument("--stall", action="store_true")
    parser.add_argument("--stall-seconds", type=float, default=120)
    args = parser.parse_args()
    if args.stall:
        stall(args.stall_seconds)
        return
    d = os.path.abspath(args.dir)
    os.makedirs(f"{d}/db", exist_ok=True)
    if args.tls:
        make_certificate(d)
    conf = write_config(d, args.tls, args.root_password)
    base = (f"dn: {SUFFIX}\nobjectClass: dcObject\nobjectClass: organization\n"
            f"dc: example\no: Example\n\n"
            f"dn: ou=people,{SUFFIX}\nobjectClass: organizationalUnit\nou: people\n\n")
    with open(f"{d}/all.ldif", "w", encoding="utf-8") as f:
        f.write(base)
        if args.ldif:
            with open(args.ldif, encoding="utf-8") as extra:
                f.write(extra.read())
    subprocess.run(["/usr/sbin/slapadd", "-q", "-f", conf, "-l", f"{d}/all.ldif"], check=True,
                   stdout=subprocess.DEVNULL)
    for attempt in range(5):
        plain, secure = free_port(), free_port()
        urls = f"ldap://127.0.0.1:{plain}/"
        if args.tls:
            urls += f" ldaps://127.0.0.1:{secure}/"
        slapd = subprocess.Popen(["/usr/sbin/slapd", "-d", "0", "-f", conf, "-h", urls],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        if answers(plain, deadline) and (not args.tls or answers(secure, deadline)):
            break
        slapd.kill()
        slapd.wait()
    else:
        sys.stderr.write("slapd did not start\n")
        sys.exit(1)
    print(f"{plain} {secure if args.tls else 0}", flush=True)
    sys.stdin.read()
    slapd.send_signal(signal.SIGTERM)
    try:
        slapd.wait(10)
    except subprocess.TimeoutExpired:
        slapd.kill()


if __name__ == "__main__":
    main()
