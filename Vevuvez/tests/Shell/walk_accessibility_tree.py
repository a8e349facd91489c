"""Walks the desktop program's accessibility tree at every state the walk peer shows, as a screen
reader's client reads it, and fails on any focusable control without a name, named by a single
symbol or described by its name again; at the desk (its loan-limit question too), the book form,
On Loan, Reports and the student window's sheets, also on the controls and roles a screen reader
needs there; opens the Report and Language pop-up menus and reads Help › Guides for their items;
presses Tab on a guide's card (with xdotool) to see the keyboard go round the card's buttons, and
presses Tab through On Loan with more loans than the window shows, to see it reach every row."""

import os
import re
import subprocess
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
        elif node.description.strip() == node.name.strip():
            failures.append(f"{where} is described by its name again")


def expect(step, condition, what):
    if not condition:
        failures.append(f"{step}: {what}")


def first(nodes, role, name=None):
    for node, _ in nodes:
        if node.getRoleName() == role and (name is None or node.name == name):
            return node
    return None


def editable(nodes, name):
    for node, _ in nodes:
        if node.getRoleName() == "text" and node.name == name and node.getState().contains(pyatspi.STATE_EDITABLE):
            return node
    return None


def inside(node, role):
    """The nearest ancestor of `node` with this role, if any."""
    p = node.parent
    for _ in range(30):
        if p is None:
            return None
        if p.getRoleName() == role:
            return p
        p = p.parent
    return None


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def check_on_loan(step, nodes):
    listing = first(nodes, "list", "On Loan")
    expect(step, listing, "a list named On Loan")
    for verb in ("Renew", "Return"):
        expect(step, not first(nodes, "push button", verb), f"no push button named only {verb}")
        button = first(nodes, "push button", f"{verb} \u201cThe Lighthouse Cat\u201d")
        expect(step, button, f"a push button named {verb} \u201cThe Lighthouse Cat\u201d")
        if button and listing:
            expect(step, inside(button, "list") is not None, f"{verb} is inside the list")


def check_reports(step, nodes):
    field = editable(nodes, "Year or form")
    expect(step, field, "an editable text named Year or form")
    if field:
        expect(step, field.description == "Leave empty for everyone, or type a year group or form.",
               f"Year or form's hint as its description (it was '{field.description}')")
    table = first(nodes, "table")
    expect(step, table, "a table for the preview")
    if not table:
        return
    rows = [r for r in children(table) if r.getRoleName() == "table row"]
    expect(step, len(rows) >= 2, f"a heading row and a row of the report ({len(rows)} rows)")
    if len(rows) >= 2:
        headers = [c.name for c in children(rows[0]) if c.getRoleName() in ("column header", "table column header")]
        expect(step, "Book" in headers,
               f"the first row's column headers hold Book ({[describe(c) for c in children(rows[0])]})")
        cells = [c.name for c in children(rows[1]) if c.getRoleName() == "table cell"]
        expect(step, "The Lighthouse Cat" in cells, f"a row's cells hold the book ({cells})")


def in_student_sheet(nodes, role, name):
    """The control in a sheet (a dialog) of the student window."""
    for node, _ in nodes:
        if node.getRoleName() == role and node.name == name and inside(node, "dialog") is not None:
            frame = inside(node, "frame")
            if frame is not None and frame.name == "Student Library":
                return node
    return None


def check_student_sheet(step, nodes):
    if step == "Student window: a book":
        for name in ("Borrow", "Close"):
            button = in_student_sheet(nodes, "push button", name)
            expect(step, button and button.getState().contains(pyatspi.STATE_FOCUSABLE),
                   f"a focusable push button named {name} in the book's sheet")
        expect(step, any(n.name == "Holes" and inside(n, "dialog") for n, _ in nodes), "the sheet's title Holes")
    if step == "Student window: Borrow":
        field = editable(nodes, "Your student ID")
        expect(step, field and inside(field, "dialog") is not None, "an editable text named Your student ID in the sheet")
        for name in ("Borrow", "Back"):
            expect(step, in_student_sheet(nodes, "push button", name), f"a push button named {name} in the sheet")
    if step == "Student window: All done":
        expect(step, any(n.name == "All done!" and inside(n, "dialog") for n, _ in nodes), "All done! in the sheet")
        expect(step, in_student_sheet(nodes, "push button", "OK"), "a push button named OK in the sheet")


CARD = {"Cancel", "Skip", "Next", "Done"}


def focused_name(nodes):
    """The innermost element with the keyboard (its window and layer have it too)."""
    focused = [n for n, _ in nodes if n.getState().contains(pyatspi.STATE_FOCUSED)]
    return focused[-1].name if focused else None


def check_guide_tabs(step):
    """The card has the keyboard, and Tab goes round its buttons, never into the dimmed window."""
    nodes = []
    walk(app, [], nodes)
    frame = next((inside(n, "frame") for n, _ in nodes if n.getRoleName() == "push button" and n.name == "Cancel"),
                 None)
    if frame is None:
        failures.append(f"{step}: no card with Cancel")
        return
    found = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(frame.name) + "$"],
                           capture_output=True, text=True).stdout.split()
    if not found:
        failures.append(f"{step}: no X window titled '{frame.name}'")
        return
    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], timeout=10)
    time.sleep(0.4)
    nodes = []
    walk(app, [], nodes)
    now = focused_name(nodes)
    expect(step, now in CARD, f"the card's button has the keyboard (it was '{now}')")
    seen = []
    for _ in range(4):
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Tab"], timeout=10)
        time.sleep(0.4)
        nodes = []
        walk(app, [], nodes)
        seen.append(focused_name(nodes))
    expect(step, all(name in CARD for name in seen), f"Tab stays on the card's buttons ({seen})")
    expect(step, "Next" in seen[:2], f"Next is reached within two presses ({seen})")
    expect(step, seen[:2] == seen[2:], f"Tab goes round the card ({seen})")


LONG_LIST = 30


def focus_window_of(step, role, name, match=None):
    """The window holding the element of this role and name (or whose name `match` takes), given
    the keyboard; None when missing."""
    nodes = []
    walk(app, [], nodes)
    listing = first(nodes, role, name) if match is None else next(
        (n for n, _ in nodes if n.getRoleName() == role and match(n.name)), None)
    frame = inside(listing, "frame") if listing else None
    if frame is None:
        failures.append(f"{step}: no window with the {name} {role}")
        return None
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(frame.name) + "$"],
                           capture_output=True, text=True).stdout.split()
    if not found:
        failures.append(f"{step}: no X window titled '{frame.name}'")
        return None
    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], timeout=10)
    time.sleep(0.4)
    return frame


def press_through(step, frame, key, row_of, wanted, presses, what):
    """Presses the key until every wanted row has had the keyboard, each within the window as it
    takes it; `row_of` gives the row of a focused element's name, or None outside the list."""
    box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    reached, outside, seen = set(), [], []
    for _ in range(presses):
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], timeout=10)
        time.sleep(0.1)
        shown = []
        walk(frame, [], shown)
        # A closed pop-up menu's items may still say they had the keyboard: only what shows counts.
        focused = [n for n, _ in shown
                   if n.getState().contains(pyatspi.STATE_FOCUSED) and n.getState().contains(pyatspi.STATE_SHOWING)]
        seen.append(focused[-1].name if focused else None)
        row = row_of(focused[-1].name) if focused else None
        if row not in wanted:
            continue
        reached.add(row)
        at = focused[-1].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if at.y + at.height / 2 < box.y or at.y + at.height / 2 > box.y + box.height or at.height <= 0:
            outside.append(row)
        if reached == wanted:
            break
    missing = sorted(wanted - reached)
    expect(step, not missing, f"{what} ({len(missing)} never: {missing[:4]}; went {seen[:80]})")
    expect(step, not outside, f"each row is in the window as it takes the keyboard ({outside[:4]})")


def check_long_list_tabs(step):
    """Tab from the window's start reaches every row's Renew and Return of a list longer than the
    window, each within the window as it takes the keyboard."""
    frame = focus_window_of(step, "list", "On Loan")
    if frame is None:
        return
    wanted = {f"{verb} \u201cLong Book {i}\u201d" for verb in ("Renew", "Return") for i in range(1, LONG_LIST + 1)}
    press_through(step, frame, "Tab", lambda name: name, wanted, 2 * LONG_LIST + 60,
                  "Tab reaches every row's Renew and Return")


def shelf_row(name):
    """The number of a "Shelf Book N" row from its spoken name ("Shelf Book 7, …")."""
    found = re.match(r"Shelf Book (\d+)(,|$)", name or "")
    return int(found.group(1)) if found else None


def check_long_book_list_keys(step):
    """Tab reaches every row of a Books list longer than the window, Up from there every row back
    to its first, and Down from its first every row again, each within the window as it takes the
    keyboard."""
    frame = focus_window_of(step, "list item", "Shelf Book", lambda name: shelf_row(name) is not None)
    if frame is None:
        return
    wanted = set(range(1, LONG_LIST + 1))
    press_through(step, frame, "Tab", shelf_row, wanted, LONG_LIST + 60, "Tab reaches every row")
    # Up to the list's first row (the books before the shelf's), then Down alone.
    shown = []
    walk(frame, [], shown)
    focused = [n for n, _ in shown
               if n.getState().contains(pyatspi.STATE_FOCUSED) and n.getState().contains(pyatspi.STATE_SHOWING)]
    start = shelf_row(focused[-1].name) if focused else None
    press_through(step, frame, "Up", shelf_row, wanted - {start}, LONG_LIST + 10, "Up reaches every row")
    for _ in range(5):
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Up"], timeout=10)
        time.sleep(0.1)
    press_through(step, frame, "Down", shelf_row, wanted, LONG_LIST + 10, "Down reaches every row")


def menu_items(nodes):
    return [n for n, _ in nodes if n.getRoleName() == "menu item"]


def check_popup(step, nodes, owner, expected, keep):
    """Opens the pop-up menu of the combo box named `owner` as a screen reader does, finds each of
    `expected` among its items in the tree, and closes it by choosing `keep`, the shown choice."""
    box = first(nodes, "combo box", owner)
    if box is None:
        boxes = [describe(n) for n, _ in nodes if n.getRoleName() == "combo box"]
        failures.append(f"{step}: no combo box named {owner} ({boxes})")
        return
    box.queryAction().doAction(0)
    items = []
    for _ in range(20):
        time.sleep(0.2)
        shown = []
        walk(app, [], shown)
        items = [n for n in menu_items(shown) if n.getState().contains(pyatspi.STATE_SHOWING)]
        if all(any(n.name == name for n in items) for name in expected):
            break
    names = [n.name for n in items]
    for name in expected:
        expect(step, name in names, f"the {owner} menu's item {name} in the tree ({names})")
    chosen = next((n for n in items if n.name == keep), None)
    expect(step, chosen is not None, f"{keep} among the {owner} menu's items")
    if chosen is not None:
        chosen.queryAction().doAction(0)
        time.sleep(0.4)


def check_guides_menu(step, nodes):
    """Help › Guides and its guides, as the menu bar holds them."""
    guides = next((n for n in menu_items(nodes) if n.name == "Guides" and inside(n, "menu bar")), None)
    expect(step, guides is not None, "a menu item Guides in the menu bar")
    if guides is None:
        return
    below = []
    walk(guides, [], below)
    names = [n.name for n in menu_items(below)]
    for name in ("Find your way around", "Lend a book", "Import Guide…"):
        expect(step, name in names, f"Help › Guides › {name} in the tree ({names})")


def check_open_guides_menu(step):
    """Help › Guides opened as a screen reader opens menus: its guides show."""
    nodes = []
    walk(app, [], nodes)
    items = menu_items(nodes)
    for name in ("Help", "Guides"):
        item = next((n for n in items if n.name == name and inside(n, "menu bar")), None)
        expect(step, item is not None, f"a menu item {name} to open")
        if item is None:
            return
        item.queryAction().doAction(0)
        time.sleep(0.6)
        nodes = []
        walk(app, [], nodes)
        items = menu_items(nodes)
    shown = [n.name for n in items if n.getState().contains(pyatspi.STATE_SHOWING)]
    for name in ("Find your way around", "Lend a book"):
        expect(step, name in shown, f"Help › Guides › {name} shows once opened ({shown})")
    for _ in range(2):
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], timeout=10)
        time.sleep(0.3)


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
    look_up = first(nodes, "push button", "Look Up")
    expect(step, look_up, "a push button named Look Up")
    if look_up:
        expect(step, look_up.description not in ("", "ISBN"), f"Look Up says what it does (it was '{look_up.description}')")
    save = first(nodes, "push button", "Save")
    expect(step, save, "a push button named Save")
    if save:
        expect(step, save.description == "Saves the changes to this record.", "Save's hover help as its description")


def check_limit_alert(step, nodes):
    """The question has the keyboard on its default button, where a screen reader reads it."""
    focused = [n for n, _ in nodes if n.getState().contains(pyatspi.STATE_FOCUSED) and n.getRoleName() == "push button"]
    expect(step, focused and focused[-1].name == "Lend Anyway" and inside(focused[-1], "dialog") is not None,
           f"the question's Lend Anyway has the keyboard ({[describe(n) for n in focused]})")


def answer_alert(step, nodes, name):
    button = next((n for n, _ in nodes if n.getRoleName() == "push button" and n.name == name and inside(n, "dialog")),
                  None)
    expect(step, button is not None, f"a push button named {name} in the question")
    if button is not None:
        button.queryAction().doAction(0)
        time.sleep(0.4)


def check_closed_settings(step, nodes):
    """Settings, closed, keeps its objects; none of them says it shows."""
    for node, _ in nodes:
        if node.getRoleName() != "frame" or node.name != "Settings":
            continue
        inner = []
        walk(node, [], inner)
        showing = [describe(n) for n, _ in inner[1:] if n.getState().contains(pyatspi.STATE_SHOWING)]
        expect(step, not showing, f"no view of the closed Settings says it shows ({len(showing)}: {showing[:5]})")


def check_step(step, nodes):
    check_controls(step, nodes)
    if step == "Desk":
        check_desk(step, nodes)
        check_guides_menu(step, nodes)
    if step == "Book form":
        check_book_form(step, nodes)
    if step == "Books":
        expect(step, first(nodes, "combo box", "Reading level"), "a combo box named Reading level")
    if step == "On Loan":
        check_on_loan(step, nodes)
    if step == "Reports":
        check_reports(step, nodes)
    if step.startswith("Student window: "):
        check_student_sheet(step, nodes)
    if step == "Desk at the limit":
        check_limit_alert(step, nodes)
    if step == "Desk fast scan":
        fast = first(nodes, "check box", "Fast scan")
        expect(step, fast and fast.getState().contains(pyatspi.STATE_CHECKED), "Fast scan is a checked check box")
    if step == "Student window":
        check_closed_settings(step, nodes)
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
    if step == "On Loan, a long list":
        check_long_list_tabs(step)
    if step == "Books, a long list":
        check_long_book_list_keys(step)
    if step == "Guide card":
        check_guide_tabs(step)
        check_open_guides_menu(step)
    if step == "Desk at the limit":
        answer_alert(step, nodes, "Cancel")
    if step == "Reports":
        check_popup(step, nodes, "Report", ("Overdue Books", "Loan History"), "Books On Loan")
    if step == "Settings: General":
        check_popup(step, nodes, "Language", ("System", "English", "Deutsch"), "System")
    focusable = sum(1 for n, _ in nodes if n.getState().contains(pyatspi.STATE_FOCUSABLE))
    print(f"{step}: {len(nodes)} elements, {focusable} focusable")
    steps += 1
    with open(commands, "a") as f:
        f.write("next\n")

print(f"walked {steps} states in {time.time() - started:.1f} s")
if failures:
    sys.exit("\n".join(failures))
print("every focusable control has a name")
