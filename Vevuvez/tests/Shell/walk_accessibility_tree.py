"""Walks the desktop program's accessibility tree at every state the walk peer shows, as a screen
reader's client reads it, and fails on any focusable control without a name or named by a single
symbol; at the desk, also on the controls and roles a librarian's screen reader needs there."""

import os
import sys
import time
import unicodedata

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from accessibility_client import find_app  # noqa: E402

peer_output, commands = sys.argv[1], sys.argv[2]
started = time.time()


def peer_lines():
    with open(peer_output) as f:
        return [line.strip() for line in f]


def wait_for_line(index):
    deadline = time.time() + 60
    while time.time() < deadline:
        lines = peer_lines()
        if len(lines) > index:
            return lines[index]
        time.sleep(0.05)
    sys.exit(f"the peer said nothing more after {index} lines")


def walk(node, path, out, depth=0):
    if node is None or depth > 30 or len(out) > 20000:
        return
    out.append((node, path))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, path + [child.getRoleName()], out, depth + 1)


def is_glyph(name):
    shown = "".join(c for c in name.strip() if c not in "\ufe0e\ufe0f")
    return len(shown) == 1 and unicodedata.category(shown)[0] not in "LN"


def describe(node):
    return f"{node.getRoleName()} '{node.name}'"


failures = []


def check_controls(step, nodes):
    for node, path in nodes:
        state = node.getState()
        if not state.contains(pyatspi.STATE_FOCUSABLE):
            continue
        where = f"{step}: {describe(node)} in {'/'.join(path[-4:])}"
        if not node.name.strip():
            failures.append(f"{where} has no name")
        elif is_glyph(node.name):
            failures.append(f"{where} is named by a symbol")


def expect(step, condition, what):
    if not condition:
        failures.append(f"{step}: {what}")


def first(nodes, role, name=None):
    for node, _ in nodes:
        if node.getRoleName() == role and (name is None or node.name == name):
            return node
    return None


def check_desk(step, nodes):
    for name in ("Find", "Check Out"):
        expect(step, first(nodes, "push button", name), f"a push button named {name}")
    for name, hint in (
        ("Student ID or name", "Type or scan a student's ID, or part of their name."),
        ("Book", "Type or scan a book's barcode or ISBN, or part of its title."),
    ):
        field = first(nodes, "text", name)
        expect(step, field, f"a text field named {name}")
        if field:
            expect(step, field.description == hint, f"the {name} field's hint (it was '{field.description}')")
    fast = first(nodes, "check box", "Fast scan")
    expect(step, fast, "a check box named Fast scan")
    if fast:
        expect(step, not fast.getState().contains(pyatspi.STATE_CHECKED), "Fast scan is off")
    tab = first(nodes, "page tab", "Check Out")
    expect(step, tab, "a page tab named Check Out")
    if tab:
        expect(step, tab.getState().contains(pyatspi.STATE_SELECTED), "the Check Out tab is selected")
    expect(step, first(nodes, "page tab", "Check In"), "a page tab named Check In")
    expect(step, not any(", selected" in n.name for n, _ in nodes), "no name says ', selected'")
    expect(step, first(nodes, "push button", "Back"), "a push button named Back")


def check_book_form(step, nodes):
    fields = [n for n, _ in nodes if n.getRoleName() == "text" and n.getState().contains(pyatspi.STATE_EDITABLE)]
    named = [n for n in fields if n.name.strip()]
    expect(step, len(named) == len(fields) and len(fields) >= 15, f"named fields ({len(named)} of {len(fields)})")
    expect(step, first(nodes, "push button", "Look Up"), "a push button named Look Up")
    save = first(nodes, "push button", "Save")
    expect(step, save, "a push button named Save")
    if save:
        expect(step, save.description == "Saves the changes to this record.", "Save's hover help as its description")


def check_step(step, nodes):
    check_controls(step, nodes)
    if step == "Desk":
        check_desk(step, nodes)
    if step == "Book form":
        check_book_form(step, nodes)
    if step == "Desk fast scan":
        fast = first(nodes, "check box", "Fast scan")
        expect(step, fast and fast.getState().contains(pyatspi.STATE_CHECKED), "Fast scan is a checked check box")
    if step == "Student window":
        expect(step, any(n.getRoleName() == "frame" and n.name == "Student Library" for n, _ in nodes),
               "the student window is in the tree")


app = find_app()
index = 0
steps = 0
while True:
    line = wait_for_line(index)
    index += 1
    if line == "done":
        break
    if not line.startswith("step "):
        continue
    step = line[len("step "):]
    # A busy machine may draw a state late: a state that fails is read again, up to three times.
    for attempt in range(3):
        before = len(failures)
        nodes = []
        walk(app, [], nodes)
        check_step(step, nodes)
        if len(failures) == before or attempt == 2:
            break
        del failures[before:]
        time.sleep(1)
    focusable = sum(1 for n, _ in nodes if n.getState().contains(pyatspi.STATE_FOCUSABLE))
    print(f"{step}: {len(nodes)} elements, {focusable} focusable")
    steps += 1
    with open(commands, "a") as f:
        f.write("next\n")

print(f"walked {steps} states in {time.time() - started:.1f} s")
if failures:
    sys.exit("\n".join(failures))
print("every focusable control has a name")
