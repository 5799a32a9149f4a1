#!/usr/bin/env python3
"""A private Postfix submission server on 127.0.0.1 for tests.

Lays a whole Postfix instance into --dir (its own main.cf and master.cf, queue and data
folders, a self-signed certificate) with one service: submission on a free port of
127.0.0.1, STARTTLS required, SASL through the auth socket of a private Dovecot (auth
service only, the --user logins in a passwd-file), EHLO names checked, relaying for
logged-in clients only, and mail for each --mailbox address delivered into a Maildir of its
own, --dir/mail/<domain>/<local part>/ (--domain names the domains of those addresses). Postfix
logs into --dir/postfix.log, Dovecot into --dir/dovecot.log.

Prints one line "<port>" once the service greets, and stops both daemons (waiting until
they are gone) when its standard input closes. Needs root and Debian's postfix and
dovecot-core.
"""

import argparse
import os
import pwd
import grp
import signal
import socket
import subprocess
import sys
import time

from server_common import free_port, make_certificate

POSTFIX = "/usr/sbin/postfix"
DOVECOT = "/usr/sbin/dovecot"


def greets(port, deadline):
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                if s.makefile("rb").readline().startswith(b"220 "):
                    s.sendall(b"QUIT\r\n")
                    s.recv(512)
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def write(path, text, mode=0o644):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def main_cf(d, domains, mailbox_uid, mailbox_gid):
    return f"""compatibility_level = 3.6
config_directory = {d}/etc
queue_directory = {d}/queue
data_directory = {d}/data
maillog_file = {d}/postfix.log
maillog_file_prefixes = {d}
syslog_name = postfix-test
myhostname = mail.quelvor.test
mydomain = quelvor.test
myorigin = $myhostname
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
local_recipient_maps =
relay_domains =
biff = no
smtpd_banner = $myhostname ESMTP
smtpd_helo_required = yes
smtpd_helo_restrictions = reject_invalid_helo_hostname, reject_non_fqdn_helo_hostname,
    check_helo_access regexp:{d}/etc/helo_seen
smtpd_sasl_authenticated_header = yes
smtpd_tls_received_header = yes
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
smtpd_tls_cert_file = {d}/cert.pem
smtpd_tls_key_file = {d}/key.pem
smtpd_tls_loglevel = 1
smtpd_sasl_type = dovecot
smtpd_sasl_path = private/auth
virtual_mailbox_domains = {", ".join(domains)}
virtual_mailbox_base = {d}/mail
virtual_mailbox_maps = texthash:{d}/etc/mailboxes
virtual_uid_maps = static:{mailbox_uid}
virtual_gid_maps = static:{mailbox_gid}
"""


# The services a submission server with local delivery needs, chroot off ("n").
MASTER_CF = """{port} inet n - n - - smtpd
  -o syslog_name=postfix-test/submission
  -o smtpd_tls_security_level=encrypt
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_tls_auth_only=yes
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""


def dovecot_conf(d, users):
    return f"""base_dir = {d}/dovecot/run
state_dir = {d}/dovecot/state
instance_name = dovecot-test-{os.getpid()}
log_path = {d}/dovecot.log
protocols =
ssl = no
auth_mechanisms = plain login
disable_plaintext_auth = no
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {users}
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home=/nonexistent
}}
service auth {{
  unix_listener {d}/queue/private/auth {{
    mode = 0660
    user = postfix
    group = postfix
  }}
}}
"""


def wait_gone(pid, deadline):
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        time.sleep(0.05)
    return False


def master_pid(d):
    try:
        with open(f"{d}/queue/pid/master.pid") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def stop_postfix(d):
    pid = master_pid(d)
    subprocess.run([POSTFIX, "-c", f"{d}/etc", "stop"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if pid and not wait_gone(pid, time.monotonic() + 30):
        subprocess.run([POSTFIX, "-c", f"{d}/etc", "abort"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        wait_gone(pid, time.monotonic() + 10)


def stop_dovecot(dovecot):
    dovecot.send_signal(signal.SIGTERM)
    try:
        dovecot.wait(30)
    except subprocess.TimeoutExpired:
        dovecot.kill()
        dovecot.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--domain", action="append", default=[])
    parser.add_argument("--mailbox", action="append", default=[],
                        help="an address whose Maildir receives mail")
    parser.add_argument("--user", action="append", default=[], help="login:password")
    args = parser.parse_args()
    d = os.path.abspath(args.dir)
    # Postfix's daemons and Dovecot's auth process run as users of their own.
    os.chmod(d, 0o755)
    postfix = pwd.getpwnam("postfix")
    nobody = pwd.getpwnam("nobody")
    nogroup = grp.getgrnam("nogroup")
    for sub in ("etc", "data", "queue", "mail", "dovecot/run", "dovecot/state"):
        os.makedirs(f"{d}/{sub}", exist_ok=True)
    os.chown(f"{d}/data", postfix.pw_uid, postfix.pw_gid)
    os.chown(f"{d}/mail", nobody.pw_uid, nogroup.gr_gid)
    os.makedirs(f"{d}/queue/private", mode=0o700, exist_ok=True)
    os.chown(f"{d}/queue/private", postfix.pw_uid, 0)
    make_certificate(d)
    # Every EHLO name that passed, in the log with the session it belongs to.
    write(f"{d}/etc/helo_seen", "/./ INFO EHLO name accepted\n")
    write(f"{d}/etc/mailboxes",
          "".join(f"{a} {a.split('@')[1]}/{a.split('@')[0]}/\n" for a in args.mailbox))
    write(f"{d}/dovecot/users", "".join(f"{u.split(':', 1)[0]}:{{PLAIN}}{u.split(':', 1)[1]}\n"
                                        for u in args.user), 0o600)
    dovecot_user = pwd.getpwnam("dovecot")
    os.chown(f"{d}/dovecot/users", dovecot_user.pw_uid, dovecot_user.pw_gid)
    write(f"{d}/dovecot/dovecot.conf", dovecot_conf(d, f"{d}/dovecot/users"))

    with open(f"{d}/dovecot.stderr", "wb") as errors:
        dovecot = subprocess.Popen([DOVECOT, "-F", "-c", f"{d}/dovecot/dovecot.conf"],
                                   stdin=subprocess.DEVNULL, stdout=errors, stderr=errors)
    deadline = time.monotonic() + 60
    while not os.path.exists(f"{d}/queue/private/auth"):
        if dovecot.poll() is not None or time.monotonic() > deadline:
            with open(f"{d}/dovecot.stderr", encoding="utf-8", errors="replace") as errors:
                sys.stderr.write("dovecot did not start: " + errors.read() + "\n")
            stop_dovecot(dovecot)
            sys.exit(1)
        time.sleep(0.05)

    for _ in range(5):
        port = free_port()
        write(f"{d}/etc/main.cf", main_cf(d, args.domain, nobody.pw_uid, nogroup.gr_gid))
        write(f"{d}/etc/master.cf", MASTER_CF.format(port=f"127.0.0.1:{port}"))
        checked = subprocess.run([POSTFIX, "-c", f"{d}/etc", "check"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if checked.returncode != 0 or checked.stdout:
            sys.stderr.write("postfix check: " + checked.stdout.decode() + "\n")
            stop_dovecot(dovecot)
            sys.exit(1)
        started = subprocess.run([POSTFIX, "-c", f"{d}/etc", "start"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
        if started.returncode == 0 and greets(port, time.monotonic() + 60):
            break
        # Another program took the port between the probe and the bind.
        stop_postfix(d)
    else:
        sys.stderr.write("postfix did not start: " + started.stdout.decode() + "\n")
        stop_dovecot(dovecot)
        sys.exit(1)
    print(port, flush=True)
    sys.stdin.read()
    stop_postfix(d)
    stop_dovecot(dovecot)


if __name__ == "__main__":
    main()
