"""What the private test servers share: a free port on loopback and a throw-away certificate."""

import os
import socket
import subprocess


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificate(d):
    """A self-signed key and certificate for localhost and 127.0.0.1 in d/key.pem and
    d/cert.pem, the key readable by its owner only."""
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-keyout", f"{d}/key.pem", "-out", f"{d}/cert.pem", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.chmod(f"{d}/key.pem", 0o600)
    os.chmod(f"{d}/cert.pem", 0o644)
