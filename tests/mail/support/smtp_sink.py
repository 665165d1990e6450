#!/usr/bin/python3
"""A real SMTP server on loopback for the mail tests and the benchmark.

Usage: smtp_sink.py OUTDIR [--login USER:PASSWORD] [--listen ADDRESS:PORT]
                    [--refuse-recipients] [--refuse-recipient ADDRESS]...
                    [--tls CERTIFICATE KEY]

Prints the port it listens on, then serves until its standard input closes.
Every message it accepts is written to OUTDIR/<n>.json, decoded by Python's
own mail package: envelope, greeting name, decoded header fields, decoded
body, the character sets of the subject's encoded words, raw bytes. With --login it offers AUTH LOGIN and accepts only that
user and password. --listen picks the address and port (default
127.0.0.1, any free port). With --refuse-recipients every recipient is
refused with 550 and written to OUTDIR/refused-<n>.json; --refuse-recipient
refuses only that address (repeatable). With --tls it offers STARTTLS with
that certificate and offers a login (LOGIN and PLAIN) only after it; each
message record says whether it came over TLS.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys
from email import message_from_bytes, policy
from email.header import decode_header

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, outdir, refuse_recipients=False, refuse_only=()):
        self.outdir = outdir
        self.count = 0
        self.logins = []
        self.mechanisms = []
        self.refuse_recipients = refuse_recipients
        self.refuse_only = set(refuse_only)
        self.refused = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        refuse = self.refuse_recipients or address in self.refuse_only
        if not refuse:
            envelope.rcpt_tos.append(address)
            return "250 OK"
        self.refused += 1
        path = os.path.join(self.outdir, "refused-%d.json" % self.refused)
        with open(path + ".part", "w", encoding="utf-8") as out:
            json.dump({"rcpt_to": address, "helo": session.host_name}, out)
        os.rename(path + ".part", path)
        return "550 5.1.1 Mailbox unavailable"

    async def handle_DATA(self, server, session, envelope):
        message = message_from_bytes(envelope.original_content, policy=policy.default)
        body = message.get_content() if not message.is_multipart() else None
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "helo": session.host_name,
            "from": str(message["From"]),
            "to": str(message["To"]),
            "subject": str(message["Subject"]),
            "subject_charsets": subject_charsets(message),
            "charset": message.get_content_charset(),
            "content_type": message.get_content_type(),
            "transfer_encoding": str(message["Content-Transfer-Encoding"]),
            "priority": str(message["Priority"]),
            "x_priority": str(message["X-Priority"]),
            "importance": str(message["Importance"]),
            "date": str(message["Date"]),
            "message_id": str(message["Message-ID"]),
            "header_names": list(message.keys()),
            "body": body,
            "raw": envelope.original_content.decode("latin-1"),
            "logins": self.logins,
            "mechanisms": self.mechanisms,
            "tls": session.ssl is not None,
        }
        self.count += 1
        path = os.path.join(self.outdir, "%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as out:
            json.dump(record, out, ensure_ascii=False)
        os.rename(path + ".part", path)
        return "250 OK"


def subject_charsets(message):
    """The character sets the raw Subject's encoded words name, in order."""
    raw = next((value for name, value in message.raw_items() if name.lower() == "subject"), "")
    return [charset for _, charset in decode_header(raw) if charset]


def make_authenticator(sink, user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (mechanism in ("LOGIN", "PLAIN") and isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user and auth_data.password.decode() == password)
        if ok:
            sink.logins.append(user)
            sink.mechanisms.append(mechanism)
        return AuthResult(success=ok, handled=False)
    return authenticate


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--login")
    parser.add_argument("--listen", default="127.0.0.1:0")
    parser.add_argument("--refuse-recipients", action="store_true")
    parser.add_argument("--refuse-recipient", action="append", default=[])
    parser.add_argument("--tls", nargs=2, metavar=("CERTIFICATE", "KEY"))
    arguments = parser.parse_args()
    login = arguments.login.split(":", 1) if arguments.login else None
    host, port = arguments.listen.rsplit(":", 1)
    sink = Sink(arguments.outdir, arguments.refuse_recipients, arguments.refuse_recipient)
    options = {}
    if arguments.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(*arguments.tls)
        options["tls_context"] = context
    if login:
        options.update(authenticator=make_authenticator(sink, *login))
        if not arguments.tls:
            options.update(auth_require_tls=False, auth_exclude_mechanism=["PLAIN"])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(sink, hostname="sink.test", **options), host, int(port))
    print(server.sockets[0].getsockname()[1], flush=True)
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
