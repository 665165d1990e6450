#!/usr/bin/python3
"""A real SMTP server on loopback for the mail tests and the benchmark.

Usage: smtp_sink.py OUTDIR [--login USER:PASSWORD]

Prints the port it listens on, then serves until its standard input closes.
Every message it accepts is written to OUTDIR/<n>.json, decoded by Python's
own mail package: envelope, decoded header fields, decoded body, raw bytes.
With --login it offers AUTH LOGIN and accepts only that user and password.
"""
import asyncio
import json
import os
import sys
from email import message_from_bytes, policy

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0
        self.logins = []

    async def handle_DATA(self, server, session, envelope):
        message = message_from_bytes(envelope.original_content, policy=policy.default)
        body = message.get_content() if not message.is_multipart() else None
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(message["From"]),
            "to": str(message["To"]),
            "subject": str(message["Subject"]),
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
        }
        self.count += 1
        path = os.path.join(self.outdir, "%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as out:
            json.dump(record, out, ensure_ascii=False)
        os.rename(path + ".part", path)
        return "250 OK"


def make_authenticator(sink, user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user and auth_data.password.decode() == password)
        if ok:
            sink.logins.append(user)
        return AuthResult(success=ok, handled=False)
    return authenticate


async def main():
    outdir = sys.argv[1]
    login = None
    if len(sys.argv) > 3 and sys.argv[2] == "--login":
        login = sys.argv[3].split(":", 1)
    sink = Sink(outdir)
    options = {}
    if login:
        options = dict(authenticator=make_authenticator(sink, *login), auth_require_tls=False,
                       auth_exclude_mechanism=["PLAIN"])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(sink, hostname="sink.test", **options), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
