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
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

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
        if "EOD" in self.options.delays:
            await asyncio.sleep(self.options.delays.pop("EOD"))
        if "EOD" in self.options.replies:
            return self.options.replies["EOD"]
        if self.options.queue_ids:
            self.queued = getattr(self, "queued", 0) + 1
            return f"250 2.0.0 Ok: queued as Q{self.queued}"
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
            if verb == "MAIL" and self.options.tempfailed < self.options.tempfail_first:
                # Busy for the first attempts of the server's life, then fine.
                self.options.tempfailed += 1
                await self.push("451 4.3.0 Try again later")
                return
            if await self._stalled(verb):
                return
            if verb == "AUTH" and self.options.echo_auth:
                await self._echo_auth(arg or "")
                return
            if verb in self.options.long_replies:
                await self._long_reply(*self.options.long_replies[verb])
                return
            if verb == "RCPT" and self.options.require_fqdn_helo:
                name = getattr(self.session, "host_name", None) or ""
                literal = name.startswith("[") and name.endswith("]")
                if not literal and "." not in name.strip("."):
                    # What Postfix says with reject_non_fqdn_helo_hostname.
                    await self.push(
                        f"504 5.5.2 <{name}>: Helo command rejected: need fully-qualified hostname"
                    )
                    return
            if verb in self.options.delays:
                await asyncio.sleep(self.options.delays.pop(verb))
            if verb in self.options.replies:
                await self.push(self.options.replies[verb])
                return
            await method(arg)
            if verb == "DATA" and self.options.drop_after_each_message and self.transport:
                self.transport.close()

        return run

    async def _echo_auth(self, arg):
        """A careless server: refuses every login and says what the client sent."""
        mechanism, _, initial = arg.partition(" ")
        mechanism = mechanism.upper()
        steps = 2 if mechanism == "LOGIN" else 1
        responses = [initial.strip()] if initial.strip() else []
        prompts = [b"VXNlcm5hbWU6", b"UGFzc3dvcmQ6"] if mechanism == "LOGIN" else [b""]
        while len(responses) < steps:
            await self.push((b"334 " + prompts[len(responses)]).decode())
            line = await self._reader.readline()
            if not line:
                return
            responses.append(line.strip().decode("ascii", "replace"))
        sent = responses[-1]
        try:
            plain = base64.b64decode(sent).decode("utf-8", "replace")
        except ValueError:
            plain = ""
        self.capture.write(self.session_number, "auth", mechanism=mechanism, user="",
                           success=False)
        await self.push(f"535 5.7.8 you sent {sent} = {plain}")

    async def _long_reply(self, code, size):
        """One reply line of size bytes, for a client's limits."""
        await self.push(code + " " + "A" * size)
        if code == "334":
            await self._reader.readline()
            await self.push("535 5.7.8 Authentication failed")

    async def _stalled(self, verb):
        """A broken peer: never answers the verb, or takes DATA and then stops reading."""
        if verb == self.options.stall_reply:
            pass
        elif verb == "DATA" and self.options.stall_after_data:
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            self.transport.pause_reading()
        else:
            return False
        await asyncio.sleep(self.options.stall_seconds)
        self.transport.close()
        return True

    # XOAUTH2 and OAUTHBEARER with the token of --auth: offered only when --auth-mechanisms
    # names them. A refused token gets what the big providers send: "334" with base64 JSON,
    # then, after the client's answer, 535.
    async def auth_XOAUTH2(self, _, args):
        return await self._token_login("XOAUTH2", args)

    async def auth_OAUTHBEARER(self, _, args):
        return await self._token_login("OAUTHBEARER", args)

    async def _token_login(self, mechanism, args):
        if len(args) == 1:
            blob = await self.challenge_auth("")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
        else:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except ValueError:
                await self.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        user, _, token = self.options.auth.partition(":")
        login, ok = parse_token_login(mechanism, blob, user.encode(), token.encode())
        self.capture.write(
            self.session_number, "auth", mechanism=mechanism, user=login, success=ok,
            tls=self.is_tls(),
        )
        if ok:
            return AuthResult(success=True, auth_data=LoginPassword(login.encode(), b""))
        problem = {"status": "401", "schemes": "bearer", "scope": "https://mail.example/"}
        await self.push("334 " + base64.b64encode(json.dumps(problem).encode()).decode())
        if not await self._reader.readline():
            return AuthResult(success=False, handled=True)
        return AuthResult(
            success=False, handled=False, message="535 5.7.8 Username and Password not accepted"
        )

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
        # Port 0 unless one is asked for: the system picks a free port, read back once bound.
        server = await self.loop.create_server(
            self._factory_invoker, host=self.hostname, port=self.options.port, ssl=self.ssl_context
        )
        self.port = server.sockets[0].getsockname()[1]
        return server


def parse_token_login(mechanism, blob, user, token):
    """The login in a token exchange, and whether it is exactly the form of its mechanism."""
    if not blob.endswith(b"\x01\x01"):
        return "", False
    parts = blob[:-2].split(b"\x01")
    if mechanism == "XOAUTH2":
        # user=<user>^Aauth=Bearer <token>^A^A
        login = parts[0][len(b"user="):] if parts[0].startswith(b"user=") else b""
        ok = parts == [b"user=" + user, b"auth=Bearer " + token]
    else:
        # RFC 7628: n,a=<user>,^Ahost=...^Aport=...^Aauth=Bearer <token>^A^A
        gs2 = parts[0]
        login = gs2[len(b"n,a="):-1] if gs2.startswith(b"n,a=") and gs2.endswith(b",") else b""
        pairs = dict(p.split(b"=", 1) for p in parts[1:] if b"=" in p)
        ok = login == user and pairs.get(b"auth") == b"Bearer " + token
    return login.decode("utf-8", "replace"), ok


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
    parser.add_argument(
        "--auth", help="user:password accepted by AUTH PLAIN and LOGIN; the token for XOAUTH2 "
        "and OAUTHBEARER"
    )
    parser.add_argument("--auth-mechanisms", default="PLAIN,LOGIN", help="offered mechanisms")
    parser.add_argument("--require-tls-for-auth", action="store_true")
    parser.add_argument("--no-auth-offered", action="store_true")
    parser.add_argument("--drop-after-each-message", action="store_true")
    parser.add_argument("--drop-before-data-reply", action="store_true")
    parser.add_argument("--refuse-rcpt", action="append", default=[], metavar="ADDR")
    parser.add_argument("--no-smtputf8", action="store_true")
    parser.add_argument("--queue-ids", action="store_true", help="250 ... queued as Q<n>")
    parser.add_argument("--stall-reply", metavar="VERB", help="never answers this command")
    parser.add_argument("--stall-after-data", action="store_true",
                        help="answers DATA with 354, then stops reading")
    parser.add_argument("--stall-seconds", type=float, default=120,
                        help="how long a stall lasts before the connection is closed")
    parser.add_argument("--reply", action="append", default=[], metavar="VERB=LINE",
                        help="answers VERB (EOD: the end of the data) with LINE instead")
    parser.add_argument("--delay", action="append", default=[], metavar="VERB=SECONDS",
                        help="answers VERB (EOD: the end of the data) the first time only "
                        "after SECONDS")
    parser.add_argument("--echo-auth", action="store_true",
                        help="refuses every login with 535 naming what the client sent")
    parser.add_argument("--long-reply", action="append", default=[], metavar="VERB=CODE:BYTES",
                        help="answers VERB with one line of BYTES characters after CODE")
    parser.add_argument("--require-fqdn-helo", action="store_true",
                        help="refuses RCPT with 504 when EHLO named no dotted name or literal")
    parser.add_argument("--stop-on-eof", action="store_true", help="end when stdin closes")
    parser.add_argument("--port", type=int, default=0, help="listen here (0: a free port)")
    parser.add_argument("--tempfail-first", type=int, default=0, metavar="N",
                        help="answers the first N MAIL commands with 451")
    options = parser.parse_args()
    options.tempfailed = 0
    options.replies = dict(r.split("=", 1) for r in options.reply)
    options.long_replies = {
        v: tuple(r.split(":", 1)) for v, r in (d.split("=", 1) for d in options.long_reply)
    }
    options.long_replies = {v: (c, int(n)) for v, (c, n) in options.long_replies.items()}
    options.delays = {v: float(t) for v, t in (d.split("=", 1) for d in options.delay)}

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
        kwargs["auth_exclude_mechanism"] = [
            m for m in ("PLAIN", "LOGIN", "XOAUTH2", "OAUTHBEARER") if m not in offered
        ]
    else:
        # Without --auth no AUTH is offered at all.
        kwargs["auth_exclude_mechanism"] = ["PLAIN", "LOGIN", "XOAUTH2", "OAUTHBEARER"]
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
