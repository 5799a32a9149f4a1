"""Parses one RFC 5322 message from standard input with Python's email package and prints
what a mail reader sees as JSON: headers, addresses, subject, date and the decoded text."""
import email.policy
import json
import sys
from email.parser import BytesParser

raw = sys.stdin.buffer.read()
msg = BytesParser(policy=email.policy.default).parsebytes(raw)


def mailboxes(name):
    header = msg[name]
    if header is None:
        return []
    return [[a.display_name, a.addr_spec] for a in header.addresses]


date = msg["date"]
result = {
    "headers": list(msg.keys()),
    "defects": [type(d).__name__ for d in msg.defects]
    + [type(d).__name__ for k in msg.keys() for d in getattr(msg[k], "defects", ())],
    "from": mailboxes("from"),
    "to": mailboxes("to"),
    "cc": mailboxes("cc"),
    "subject": str(msg["subject"]),
    "messageId": str(msg["message-id"]),
    "mimeVersion": str(msg["mime-version"]),
    "contentType": msg.get_content_type(),
    "charset": msg.get_content_charset(),
    "transferEncoding": msg.get("content-transfer-encoding", ""),
    "epoch": date.datetime.timestamp() if date is not None and date.datetime else None,
    "utcOffset": date.datetime.utcoffset().total_seconds()
    if date is not None and date.datetime
    else None,
    "body": msg.get_content(),
}
json.dump(result, sys.stdout, ensure_ascii=True)
