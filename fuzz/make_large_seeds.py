#!/usr/bin/env python3
"""Writes the large seeds of a fuzz target into a folder: inputs of several MiB that a fuzzer
does not reach by growing small ones, made at build time rather than committed.

    make_large_seeds.py <target> <folder>
"""
import os
import sys

MIB = 1 << 20
BLOCK = 64 * 1024  # the job file reader's block (platform/system/TextFile.cpp)


def boundary(n):
    """The first two bytes of a line_reader_fuzz input: where the reader's first block ends."""
    return bytes([n & 0xFF, (n >> 8) & 0xFF])


def line_reader_seeds():
    yield "long_lines", (
        boundary(0)
        + b"#AN#" + b"a" * (3 * MIB) + b"\r\n"
        # Valid UTF-8 for 2 MiB, then one Windows-1252 byte: the whole line is 1252.
        + "ä".encode() * MIB + b"\xe4\r\n"
        + b"#TX#" + b"x" * MIB + b"\r" + b"y" * 1000 + b"\n" + b"lone LF stays\r\n#SE#")
    # CR at the end of a block, its LF at the start of the next, forty times over.
    yield "cr_lf_across_blocks", boundary(1) + (b"z" * (BLOCK - 1) + b"\r\n") * 40
    # Three-byte characters cut by every block boundary.
    yield "utf8_across_blocks", boundary(1) + "€".encode() * (3 * MIB // 2) + b"\r\n"


def profile_reader_seeds():
    # The reader takes the first MiB, up to its last line end: what lies beyond is not there.
    yield "section_beyond_the_limit", (
        b"[Main]\r\nInputDat=a.txt\r\n;" + b"c" * MIB + b"\r\n[Mailsystem]\r\nTransport=smtp\r\n")
    head = b"[Main]\r\nInputDat=a.txt\r\nMailLogin="
    yield "value_across_the_limit", (
        head + b"v" * (MIB - len(head) - 10) + b"w" * 100 + b"\r\nMailSend=1\r\n")
    yield "lf_only_beyond_the_limit", (
        b"[Main]\nMailSend=1\n" + (b";" + b"k" * 1000 + b"\n") * (2 * MIB // 1002) +
        b"InputDat=late.txt\n")
    text = "[Main]\r\nInputDat=" + "ä" * (700 * 1024) + "\r\nMailSend=1\r\n"
    yield "utf16le_beyond_the_limit", b"\xff\xfe" + text.encode("utf-16-le")


SEEDS = {
    "line_reader_fuzz": line_reader_seeds,
    "profile_reader_fuzz": profile_reader_seeds,
}


def main():
    target, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS[target]():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
