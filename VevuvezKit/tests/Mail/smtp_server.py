#!/usr/bin/python3
# A loopback SMTP server for the mail tests, on aiosmtpd: plain, STARTTLS or SMTPS, with or without
# a login. It prints the port it listens on, then writes every delivered message to the output
# folder as N.eml (the bytes received) and N.json (the envelope and session). A recipient whose
# address begins with "refused" is turned away, so one message of a run can fail.
import argparse
import asyncio
import json
import os
import socket
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--mode", choices=["plain", "starttls", "smtps"], required=True)
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user")
parser.add_argument("--password-file")
parser.add_argument("--out", required=True)
parser.add_argument("--delay", type=float, default=0, help="seconds before answering each message")
parser.add_argument("--accept", type=int, default=-1, help="messages taken before every recipient is refused")
args = parser.parse_args()

password = open(args.password_file, "rb").read() if args.password_file else None
context = None
if args.mode != "plain":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)


class Handler:
    delivered = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if 0 <= args.accept <= Handler.delivered:
            return "550 5.1.1 Mailbox unavailable"
        if address.startswith("refused"):
            return "550 No such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if args.delay:
            await asyncio.sleep(args.delay)
        Handler.delivered += 1
        base = os.path.join(args.out, str(Handler.delivered))
        # Each file appears whole, the envelope before the message, so a test that sees N.eml can
        # read N.json.
        with open(base + ".json.part", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos, "helo": session.host_name,
                       "tls": server.transport.get_extra_info("sslcontext") is not None, "authenticated": bool(session.authenticated)}, f)
        os.replace(base + ".json.part", base + ".json")
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        os.replace(base + ".eml.part", base + ".eml")
        return "250 OK"


def authenticator(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login == args.user.encode() and data.password == password
    return AuthResult(success=ok, handled=False)


def factory():
    options = {}
    if args.user:
        options.update(authenticator=authenticator, auth_required=True, auth_require_tls=False)
    if args.mode == "starttls":
        options.update(tls_context=context, require_starttls=True)
    return SMTP(Handler(), **options)


async def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    server = await asyncio.get_running_loop().create_server(
        factory, sock=listener, ssl=context if args.mode == "smtps" else None)
    print(listener.getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
