"""Parses one RFC 5322 message from standard input with Python's email package and prints
what a mail reader sees as JSON: headers, addresses, subject, date and the decoded text."""
import email.policy
import json
import sys
from email.parser import BytesParser, Parser

raw = sys.stdin.buffer.read()
msg = BytesParser(policy=email.policy.default).parsebytes(raw)
head = raw.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0]
utf8 = Parser(policy=email.policy.default).parsestr(
    head.decode("utf-8", "replace") + "\r\n\r\n", headersonly=True
)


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
    # Every header's value as a reader shows it, encoded words decoded.
    "values": [[k, str(v)] for k, v in msg.items()],
    # The address headers as a reader that takes 8-bit headers as UTF-8 (SMTPUTF8) sees them.
    "utf8": {
        name: [[a.display_name, a.addr_spec] for a in utf8[name].addresses]
        if utf8[name] is not None
        else []
        for name in ("from", "to", "cc")
    },
}
json.dump(result, sys.stdout, ensure_ascii=True)
