#!/usr/bin/env python3
"""The yardstick of the queue flush and of SMTP per message: N messages over one smtplib
connection, the connection (and STARTTLS and the login) included; prints seconds.

  smtplib_send.py host port count [--starttls CA-FILE --user USER]

The password of --user comes from QUELVOR_BENCH_SMTP_PASSWORD."""
import argparse
import os
import smtplib
import ssl
import time

parser = argparse.ArgumentParser()
parser.add_argument("host")
parser.add_argument("port", type=int)
parser.add_argument("count", type=int)
parser.add_argument("--starttls", metavar="CA_FILE")
parser.add_argument("--user")
args = parser.parse_args()
message = (b"From: quelvor@example.org\r\nTo: anna@example.net\r\nSubject: Tagesbericht\r\n\r\n"
           + b"".join(b"Zeile %d: Bestand gepr=C3=BCft, Lieferung folgt am n=C3=A4chsten Werktag.\r\n" % i
                      for i in range(20)))
start = time.monotonic()
with smtplib.SMTP(args.host, args.port) as smtp:
    if args.starttls:
        smtp.starttls(context=ssl.create_default_context(cafile=args.starttls))
    if args.user:
        smtp.login(args.user, os.environ["QUELVOR_BENCH_SMTP_PASSWORD"])
    for _ in range(args.count):
        smtp.sendmail("quelvor@example.org", ["anna@example.net"], message)
print(f"{time.monotonic() - start:.4f}")
