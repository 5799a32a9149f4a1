#!/usr/bin/python3
"""A recording SMTP server for the tests and the benchmark, on aiosmtpd.

Listens on 127.0.0.1 on a free port, prints the port on a line of its own when it is ready,
and appends one JSON line per event to the capture file:

  {"session": 1, "event": "command", "verb": "EHLO", "arg": "client", "tls": false}
  {"session": 1, "event": "auth", "mechanism": "PLAIN", "user": "max", "success": true}
  {"session": 1, "event": "message", "mail_from": ..., "mail_options": [...],
   "rcpt_tos": [...], "data_b64": ..., "tls": true}
  {"session": 1, "event": "close"}

Every event is written and flushed before the server answers the command, so a client that
has its reply can read the capture at once. Arguments of AUTH are never recorded.
"""

import argparse
import asyncio
import base64
import json
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

# Verbs whose argument may be recorded: nothing secret travels in them.
RECORDED_ARGS = {"EHLO", "HELO", "MAIL", "RCPT", "NOOP", "VRFY", "EXPN", "HELP"}


class Capture:
    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8") if path else None
        self._lock = threading.Lock()
        self._next = 1

    def new_session(self):
        with self._lock:
            number = self._next
            self._next += 1
            return number

    def write(self, session, event, **fields):
        if self._file is None:
            return
        record = {"session": session, "event": event}
        record.update(fields)
        with self._lock:
            self._file.write(json.dumps(record, ensure_ascii=False) + "\n")
            self._file.flush()


class Handler:
    def __init__(self, options, capture):
        self.options = options
        self.capture = capture
        self.refused = {a.lower() for a in options.refuse_rcpt}

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.options.no_auth_offered:
            responses = [r for r in responses if not r[4:].upper().startswith("AUTH")]
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return f"550 5.1.1 <{address}>: Recipient address rejected: User unknown"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.capture.write(
            server.session_number,
            "message",
            mail_from=envelope.mail_from,
            mail_options=envelope.mail_options,
            rcpt_tos=envelope.rcpt_tos,
            data_b64=base64.b64encode(envelope.original_content).decode("ascii"),
            tls=server.is_tls(),
        )
        if self.options.drop_before_data_reply:
            # Taken, but the client never hears so: it must not send it again.
            server.transport.abort()
        return "250 2.0.0 OK: queued"


class RecordingSMTP(SMTP):
    def __init__(self, handler, options, capture, **kwargs):
        super().__init__(handler, **kwargs)
        self.options = options
        self.capture = capture
        self.session_number = None
        self.implicit_tls = False
        # Every command passes through here before aiosmtpd handles it.
        self._smtp_methods = {
            verb: self._recorded(verb, method) for verb, method in self._smtp_methods.items()
        }

    def is_tls(self):
        return self.implicit_tls or self._tls_protocol is not None

    def _recorded(self, verb, method):
        async def run(arg):
            if self.session_number is None:
                # Sessions start at the first command: the controller's own probe sends none.
                self.session_number = self.capture.new_session()
            fields = {"verb": verb, "tls": self.is_tls()}
            if verb in RECORDED_ARGS and arg is not None:
                fields["arg"] = arg
            self.capture.write(self.session_number, "command", **fields)
            await method(arg)
            if verb == "DATA" and self.options.drop_after_each_message and self.transport:
                self.transport.close()

        return run

    def connection_made(self, transport):
        if self._original_transport is None and transport.get_extra_info("sslcontext"):
            self.implicit_tls = True
        super().connection_made(transport)

    def connection_lost(self, error):
        if self.session_number is not None:
            self.capture.write(self.session_number, "close")
        super().connection_lost(error)


class RecordingController(Controller):
    def __init__(self, options, capture, **kwargs):
        self.options = options
        self.capture = capture
        super().__init__(Handler(options, capture), hostname="127.0.0.1", port=0, **kwargs)

    def factory(self):
        return RecordingSMTP(self.handler, self.options, self.capture, **self.SMTP_kwargs)

    async def _create_server(self):
        # Port 0: the system picks a free port, read back once the socket is bound.
        server = await self.loop.create_server(
            self._factory_invoker, host=self.hostname, port=0, ssl=self.ssl_context
        )
        self.port = server.sockets[0].getsockname()[1]
        return server


def make_authenticator(options, capture):
    user, _, password = options.auth.partition(":")

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (
            isinstance(auth_data, LoginPassword)
            and auth_data.login == user.encode("utf-8")
            and auth_data.password == password.encode("utf-8")
        )
        login = auth_data.login.decode("utf-8", "replace") if auth_data else ""
        capture.write(server.session_number, "auth", mechanism=mechanism, user=login, success=ok)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    return authenticate


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--capture", help="file the events are appended to")
    parser.add_argument("--tls-cert", help="certificate: offers STARTTLS")
    parser.add_argument("--tls-key", help="key of the certificate")
    parser.add_argument("--smtps", action="store_true", help="TLS from the start instead")
    parser.add_argument("--auth", help="user:password accepted by AUTH PLAIN and LOGIN")
    parser.add_argument("--auth-mechanisms", default="PLAIN,LOGIN", help="offered mechanisms")
    parser.add_argument("--require-tls-for-auth", action="store_true")
    parser.add_argument("--no-auth-offered", action="store_true")
    parser.add_argument("--drop-after-each-message", action="store_true")
    parser.add_argument("--drop-before-data-reply", action="store_true")
    parser.add_argument("--refuse-rcpt", action="append", default=[], metavar="ADDR")
    parser.add_argument("--no-smtputf8", action="store_true")
    parser.add_argument("--stop-on-eof", action="store_true", help="end when stdin closes")
    options = parser.parse_args()

    capture = Capture(options.capture)
    kwargs = {"server_hostname": "localhost", "enable_SMTPUTF8": not options.no_smtputf8}
    if options.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(options.tls_cert, options.tls_key)
        kwargs["ssl_context" if options.smtps else "tls_context"] = context
    if options.auth:
        kwargs["authenticator"] = make_authenticator(options, capture)
        # aiosmtpd counts only STARTTLS as TLS; with smtps every command already is.
        kwargs["auth_require_tls"] = options.require_tls_for_auth and not options.smtps
        offered = {m.strip().upper() for m in options.auth_mechanisms.split(",")}
        kwargs["auth_exclude_mechanism"] = [m for m in ("PLAIN", "LOGIN") if m not in offered]
    else:
        # Without --auth no AUTH is offered at all.
        kwargs["auth_exclude_mechanism"] = ["PLAIN", "LOGIN"]
        options.no_auth_offered = True

    controller = RecordingController(options, capture, **kwargs)
    controller.start()

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    if options.stop_on_eof:
        def wait_for_eof():
            sys.stdin.buffer.read()
            stop.set()

        threading.Thread(target=wait_for_eof, daemon=True).start()

    print(controller.port, flush=True)
    while not stop.wait(0.5):
        pass
    controller.stop()


if __name__ == "__main__":
    main()
