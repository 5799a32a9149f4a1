#!/usr/bin/env python3
"""The yardstick of the queue flush: N messages over one smtplib connection; prints seconds."""
import smtplib
import sys
import time

host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
message = (b"From: quelvor@example.org\r\nTo: anna@example.net\r\nSubject: Tagesbericht\r\n\r\n"
           + b"".join(b"Zeile %d: Bestand gepr=C3=BCft, Lieferung folgt am n=C3=A4chsten Werktag.\r\n" % i
                      for i in range(20)))
start = time.monotonic()
with smtplib.SMTP(host, port) as smtp:
    for _ in range(count):
        smtp.sendmail("quelvor@example.org", ["anna@example.net"], message)
print(f"{time.monotonic() - start:.4f}")
