"""Reads RFC 5322 messages (file paths as arguments) with Python's email package and prints
one JSON object per message: subject, to, cc, body and the header names."""
import email
import email.policy
import json
import sys

for path in sys.argv[1:]:
    with open(path, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    body = msg.get_body(preferencelist=("plain",))
    text = body.get_payload(decode=True).decode(body.get_content_charset() or "ascii") if body else ""
    def addresses(name):
        values = msg.get_all(name) or []
        out = []
        for v in values:
            out.extend(a.addr_spec for a in v.addresses)
        return out
    print(json.dumps({
        "subject": str(msg.get("Subject", "")),
        "to": addresses("To"),
        "cc": addresses("Cc"),
        "body": text,
        "headers": list(msg.keys()),
    }))
