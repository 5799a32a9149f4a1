"""Reads a Maildir folder with Python's mailbox module, as a mail program would, and prints
every message as JSON: the folder it is in (new or cur), its flags, its subject, the bytes of
its file in base64 and the subject as the email package decodes it."""
import base64
import email.policy
import json
import mailbox
import sys

box = mailbox.Maildir(sys.argv[1], factory=None, create=False)
messages = []
for key in box.keys():
    message = box.get_message(key)
    with box.get_file(key) as f:
        raw = f.read()
    parsed = email.message_from_bytes(raw, policy=email.policy.default)
    messages.append(
        {
            "key": key,
            "subdir": message.get_subdir(),
            "flags": message.get_flags(),
            "subject": str(parsed["subject"]),
            "raw": base64.b64encode(raw).decode("ascii"),
        }
    )
json.dump(messages, sys.stdout)
