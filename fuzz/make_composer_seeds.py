#!/usr/bin/env python3
"""Writes the seeds of composer_fuzz: messages laid out the way the target reads them with
libFuzzer's FuzzedDataProvider (strings from the front, each ended by a backslash and one
more byte; choices and numbers from the back, one byte each, the date four)."""
import os

POOL_SIZE = 12  # the addresses of Pool[] in composer_fuzz.cpp
FULL_WIDTH, ALABEL_CAPITALS, LITERAL_ANGLE = 7, 8, 10
MEIER, UMLAUTS, ALABEL, IPV6 = 0, 2, 3, 6


class Seed:
    def __init__(self):
        self.front = b""
        self.back = []  # in the order the target takes them

    def choice(self, value):
        self.back.append(value & 0xFF)

    def text(self, s):
        self.choice(1)  # UTF-8
        self.front += s.encode("utf-8").replace(b"\\", b"\\\\") + b"\\x"

    def address(self, pool=None, typed=None):
        if typed is not None:
            self.choice(POOL_SIZE)
            self.text(typed)
        else:
            self.choice(pool)

    def mailboxes(self, boxes):
        self.choice(len(boxes))
        for name, pool, typed in boxes:
            self.choice(1 if name is not None else 0)
            if name is not None:
                self.text(name)
            self.address(pool, typed)

    def bytes(self):
        return self.front + bytes(reversed(self.back))


def message(sender, to, cc, subject, body, from_name=None):
    s = Seed()
    s.choice(1 if from_name is not None else 0)
    if from_name is not None:
        s.text(from_name)
    s.address(*sender)
    s.mailboxes(to)
    s.mailboxes(cc)
    s.text(subject)
    for b in (0x65, 0x4F, 0x12, 0x80):  # a date
        s.choice(b)
    s.text(body)
    return s.bytes()


EW_SUBJECT = "=?utf-8?q?x=0D=0ABcc:_evil@evil.example?="
EW_NAME = "=?utf-8?q?Evil=0D=0ABcc:_x@evil.example?="
seeds = {
    "plain": message((MEIER, None), [("Meier", MEIER, None)], [], "Betreff", "Text\r\n"),
    "encoded_word_subject_and_name": message(
        (MEIER, None), [(EW_NAME, MEIER, None)], [("Hans =?utf-8?b?QQ==?= Meier", ALABEL, None)],
        EW_SUBJECT, "Text"),
    "full_width_recipient": message((MEIER, None), [("Opfer", FULL_WIDTH, None)], [], "x", ""),
    "alabel_of_capitals": message((MEIER, None), [(None, ALABEL_CAPITALS, None)], [], "x", ""),
    "literal_with_angle": message((MEIER, None), [], [(None, LITERAL_ANGLE, None)], "x", "y"),
    "idna_and_literals": message(
        (UMLAUTS, None), [("Jürgen Müller", UMLAUTS, None), (None, IPV6, None)],
        [("Meier, Hans", ALABEL, None)], "Grüße aus Köln", "Grüße\n.\r\nÄrger\r"),
    "breaks_and_bidi": message(
        (MEIER, None), [("Mei\r\nBcc: x@evil.example", MEIER, None)],
        [("\u202eRechnung", MEIER, None)], "a\r\n\r\nBcc: x@evil.example\u2028\u0085",
        "a\x00b\r\n" + "x" * 1200 + "\r\n"),
    "typed_addresses": message(
        (None, "quelvor@example.org"), [("N", None, "a@xn--ab-g4t.org")],
        [(None, None, "=?utf-8?q?a=40b?=@example.org")], "x", ""),
    "long_texts": message(
        (MEIER, None), [("=?x?q?" + "y" * 100 + "?=", MEIER, None)], [],
        "=?utf-8?q?" + "x" * 300 + " Grüße 😀 ?=", "ü" * 3000),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "composer_fuzz")
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
