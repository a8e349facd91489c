"""Reads the peer window's accessibility tree with pyatspi, checks the drawn controls are there
with their names, roles and states, presses the drawn Save button and sees the peer report it."""

import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from accessibility_client import find_app  # noqa: E402

peer_output = sys.argv[1]


def walk(node, depth=0, out=None):
    if out is None:
        out = []
    if node is None or depth > 25 or len(out) > 5000:
        return out
    out.append(node)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)
    return out


app = find_app("the peer's application never appeared on the accessibility bus")
nodes = walk(app)
seen = [(n.getRoleName(), n.name) for n in nodes]
print("\n".join(f"{role}: {name}" for role, name in seen))

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def first(role, name):
    for n in nodes:
        if n.getRoleName() == role and n.name == name:
            return n
    return None


save = first("push button", "Save")
expect(save is not None, "a push button named Save")
lend = first("check box", "Lend")
expect(lend is not None, "a check box named Lend")
if lend is not None:
    expect(lend.getState().contains(pyatspi.STATE_CHECKED), "Lend is checked")
rows = [n for n in nodes if n.getRoleName() == "list item"]
expect(any(n.name == "Row 1" for n in rows), "a list item named Row 1")
expect(0 < len(rows) < 100, f"only the rows in view are in the tree ({len(rows)})")
row3 = first("list item", "Row 3")
expect(row3 is not None and row3.getState().contains(pyatspi.STATE_SELECTED), "Row 3 is selected")
expect(any(r == "list" for r, _ in seen), "a list holding the rows")
expect(any(r == "slider" for r, _ in seen), "a slider")
expect(any(r in ("text", "entry") for r, _ in seen), "the platform's own text field")

if save is not None:
    action = save.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    expect("Press" in names or "press" in names, f"Save can be pressed ({names})")
    for i in range(action.nActions):
        if action.getName(i).lower() == "press":
            action.doAction(i)
    deadline = time.time() + 10
    pressed = False
    while time.time() < deadline and not pressed:
        with open(peer_output) as f:
            pressed = "pressed Save" in f.read()
        time.sleep(0.1)
    expect(pressed, "pressing Save through the bus runs its action")

if failures:
    sys.exit("missing: " + "; ".join(failures))
print("the accessibility tree reads as expected")
