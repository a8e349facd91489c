#!/usr/bin/python3
# Reads a MIME message with Python's own email package and prints what it found as JSON: the
# header fields as written and as decoded, the sender, the date and the tree of parts with each
# leaf's base64 text as it stands and its decoded bytes.
import base64
import json
import sys
from email import policy
from email.parser import BytesParser


def raw_header(part, name):
    return next((value for key, value in part.raw_items() if key.lower() == name.lower()), None)


def leaf(part):
    raw = part.get_payload()
    return {"raw": raw, "rawLines": [len(line) for line in raw.splitlines() if line],
            "data": base64.b64encode(part.get_payload(decode=True)).decode(),
            "encoding": part.get("Content-Transfer-Encoding"), "cid": part.get("Content-ID"),
            "disposition": part.get_content_disposition()}


def tree(part):
    node = {"type": part.get_content_type(), "contentType": raw_header(part, "Content-Type"),
            "params": {k: v for k, v in part.get_params()[1:]} if part.get_params() else {},
            "defects": [type(d).__name__ for d in part.defects]}
    if part.is_multipart():
        node["preamble"] = part.preamble
        node["parts"] = [tree(p) for p in part.iter_parts()]
    else:
        node.update(leaf(part))
    return node


message = BytesParser(policy=policy.default).parsebytes(open(sys.argv[1], "rb").read())
sender = message["From"].addresses[0]
print(json.dumps({
    "rawHeaders": [[name, value] for name, value in message.raw_items()],
    "subject": str(message["Subject"]),
    "fromName": sender.display_name, "fromAddress": sender.addr_spec,
    "to": str(message["To"]),
    "date": message["Date"].datetime.timestamp(),
    "messageID": str(message["Message-ID"]),
    "tree": tree(message),
}))
