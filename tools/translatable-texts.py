#!/usr/bin/env python3
"""Lists every English text the code passes to the translate call, by the module whose table holds it.

    translatable-texts.py [--root DIR] [--json] [--unresolved]

The scan reads the C++ of the modules that translate (tests and benchmarks aside). It finds the
literals at the call sites of the translate call and of its short forms, the literals passed to the
functions that hand one of their parameters straight to it, and the English texts translated
through a value (an enumeration's raw value, a table of texts): those are named in INDIRECT below,
and a call site with a value the scan cannot follow is reported, so a new one is never missed.
"""

import argparse
import json
import os
import re
import sys

# Module folder -> the table that holds its texts. shared-readers sits under the core library in
# every process; shared-ui only runs in the desktop's.
MODULES = {
    "OstrinLocalisation": "localisation",
    "shared-readers": "core",
    "VevuvezKit": "core",
    "VevuvezWebServer": "web",
    "shared-ui": "desktop",
    "Vevuvez": "desktop",
}
# Each table's folder in the repository.
TABLE_FOLDERS = {
    "localisation": "OstrinLocalisation/Resources/Localization",
    "core": "VevuvezKit/Resources/Localization",
    "web": "VevuvezWebServer/Resources/Localization",
    "desktop": "Vevuvez/Resources/Localization",
}
# Lower tables first: a text the core library uses is found by every process through its table.
TABLE_ORDER = ["localisation", "core", "web", "desktop"]

SKIP_PARTS = {"tests", "testing", "fuzz", "bench", "build"}

# Calls whose given arguments are English texts: name -> positions.
CALLS = {"tr": (0,), "translate": (0,), "plural": (1, 2), "pluralOf": (1, 2)}
QUALIFIED = {
    ("Translator", "translate"),
    ("VevuvezLocalisation", "translate"),
    ("VevuvezLocalisation", "plural"),
    ("VevuvezLocalisation", "pluralOf"),
    ("vevuvez", "tr"),
}

# ---------------------------------------------------------------------------------------------
# Lexing


class Tok:
    __slots__ = ("kind", "value", "line", "raw")

    def __init__(self, kind, value, line, raw=None):
        self.kind, self.value, self.line, self.raw = kind, value, line, raw

    def __repr__(self):
        return f"{self.kind}:{self.value!r}@{self.line}"


SIMPLE_ESCAPES = {
    "n": "\n",
    "t": "\t",
    "r": "\r",
    "0": "\0",
    "\\": "\\",
    '"': '"',
    "'": "'",
    "?": "?",
    "a": "\a",
    "b": "\b",
    "f": "\f",
    "v": "\v",
    "e": "\x1b",
}


def unescape(body, prefix):
    """Decodes a C++ string literal's body as the UTF-8 bytes the program holds."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        n = body[i + 1]
        if n in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1 : j], 8) & 0xFF)
            i = j
        elif n == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2 : j], 16) & 0xFF)
            i = j
        elif n in "uU":
            width = 4 if n == "u" else 8
            out += chr(int(body[i + 2 : i + 2 + width], 16)).encode("utf-8")
            i += 2 + width
        elif n in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[n].encode("utf-8")
            i += 2
        else:
            out += n.encode("utf-8")
            i += 2
    return out.decode("utf-8", errors="surrogateescape")


IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
NUMBER = re.compile(r"\.?[0-9](?:[0-9A-Za-z_.]|'(?=[0-9A-Za-z])|[eEpP][+-])*")
STRING_PREFIX = re.compile(r'(u8|u|U|L)?(R)?"')
PUNCT3 = ("<<=", ">>=", "...", "->*", "<=>")
PUNCT2 = ("::", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+=", "-=", "*=", "/=", "%=",
          "&=", "|=", "^=", ".*")


def lex(src):
    toks = []
    i, line, n = 0, 1, len(src)
    while i < n:
        c = src[i]
        if c == "\n":
            line += 1
            i += 1
        elif c in " \t\r\f\v":
            i += 1
        elif src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
        elif src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += src.count("\n", i, j)
            i = j
        elif c == "#" and (not toks or toks[-1].line != line or src[src.rfind("\n", 0, i) + 1 : i].strip() == ""):
            # Preprocessor line, with its continuations.
            j = i
            while True:
                k = src.find("\n", j)
                if k < 0:
                    k = n
                    break
                if src[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            line += src.count("\n", i, k)
            i = k
        else:
            m = STRING_PREFIX.match(src, i)
            if m and (m.group(1) or m.group(2) or c == '"'):
                start_line = line
                prefix = m.group(1) or ""
                if m.group(2):
                    j = m.end()
                    k = src.index("(", j)
                    delim = src[j:k]
                    end = src.index(")" + delim + '"', k)
                    body = src[k + 1 : end]
                    value = body
                    i = end + len(delim) + 2
                else:
                    j = m.end()
                    while src[j] != '"':
                        j += 2 if src[j] == "\\" else 1
                    body = src[m.end() : j]
                    value = unescape(body, prefix)
                    i = j + 1
                line += src.count("\n", m.start(), i)
                # A user-defined suffix such as "..."sv stays part of the literal.
                s = IDENT.match(src, i)
                if s and s.group(0) in ("sv", "s"):
                    i = s.end()
                toks.append(Tok("str", value, start_line))
                continue
            if c == "'" or (c in "uUL" and src.startswith("'", i + 1)) or src.startswith("u8'", i):
                j = src.index("'", i) + 1
                while src[j] != "'":
                    j += 2 if src[j] == "\\" else 1
                toks.append(Tok("char", src[i : j + 1], line))
                i = j + 1
                continue
            m = IDENT.match(src, i)
            if m:
                toks.append(Tok("id", m.group(0), line))
                i = m.end()
                continue
            m = NUMBER.match(src, i)
            if m:
                toks.append(Tok("num", m.group(0), line))
                i = m.end()
                continue
            for p in PUNCT3 + PUNCT2:
                if src.startswith(p, i):
                    toks.append(Tok("op", p, line))
                    i += len(p)
                    break
            else:
                toks.append(Tok("op", c, line))
                i += 1
    return toks


OPEN = {"(": ")", "[": "]", "{": "}"}
CLOSE = {")", "]", "}"}


def match_close(toks, i):
    """Index of the bracket closing the one at i."""
    depth = 0
    for j in range(i, len(toks)):
        t = toks[j]
        if t.kind == "op":
            if t.value in OPEN:
                depth += 1
            elif t.value in CLOSE:
                depth -= 1
                if depth == 0:
                    return j
    return len(toks) - 1


def split_args(toks, open_index):
    """The argument token ranges of the call whose "(" is at open_index."""
    close = match_close(toks, open_index)
    args, start, depth = [], open_index + 1, 0
    for j in range(open_index + 1, close):
        t = toks[j]
        if t.kind == "op":
            if t.value in OPEN:
                depth += 1
            elif t.value in CLOSE:
                depth -= 1
            elif t.value == "," and depth == 0:
                args.append((start, j))
                start = j + 1
    if start < close or args:
        args.append((start, close))
    return args, close


def literals_of(toks, lo, hi):
    """The texts an argument expression can give: the literal of each result branch of its
    conditionals (adjacent literals joined), and whether a branch could give something else."""
    texts, other = [], False
    for blo, bhi in branch_ranges(toks, lo, hi):
        if bhi > blo and all(toks[k].kind == "str" for k in range(blo, bhi)):
            texts.append(("".join(toks[k].value for k in range(blo, bhi)), toks[blo].line))
        else:
            other = True
    return texts, other


def top_level_question(toks, lo, hi):
    """The place of the first "?" outside brackets in toks[lo:hi], or None."""
    depth = 0
    for j in range(lo, hi):
        t = toks[j]
        if t.kind == "op" and t.value in OPEN:
            depth += 1
        elif t.kind == "op" and t.value in CLOSE:
            depth -= 1
        elif depth == 0 and t.kind == "op" and t.value == "?":
            return j
    return None


def branch_ranges(toks, lo, hi):
    """The result branches of a (possibly nested) conditional expression, at the top level."""
    q = top_level_question(toks, lo, hi)
    if q is None:
        # Strip a wrapping std::string(...) / std::string_view(...) / parentheses.
        if hi - lo >= 2 and toks[lo].kind == "op" and toks[lo].value == "(" and match_close(toks, lo) == hi - 1:
            return branch_ranges(toks, lo + 1, hi - 1)
        return [(lo, hi)]
    depth, nested = 0, 0
    for j in range(q + 1, hi):
        t = toks[j]
        if t.kind == "op" and t.value in OPEN:
            depth += 1
        elif t.kind == "op" and t.value in CLOSE:
            depth -= 1
        elif depth == 0 and t.kind == "op" and t.value == "?":
            nested += 1
        elif depth == 0 and t.kind == "op" and t.value == ":":
            if nested:
                nested -= 1
            else:
                return branch_ranges(toks, q + 1, j) + branch_ranges(toks, j + 1, hi)
    return [(lo, hi)]


def arg_text(toks, lo, hi):
    return " ".join(t.value if t.kind != "str" else json.dumps(t.value, ensure_ascii=False) for t in toks[lo:hi])


# ---------------------------------------------------------------------------------------------
# Scanning


def module_files(root):
    for folder in MODULES:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_PARTS and d != "Resources")
            for name in sorted(filenames):
                if name.endswith((".cpp", ".hpp", ".h", ".cc")):
                    path = os.path.join(dirpath, name)
                    yield folder, os.path.relpath(path, root).replace(os.sep, "/")


def is_call(toks, i):
    """Whether the identifier at i, followed by "(", calls one of the translating functions (not
    a declaration, not some other object's member of the same name)."""
    t = toks[i]
    if t.kind != "id" or t.value not in CALLS or i + 1 >= len(toks) or toks[i + 1].value != "(":
        return False
    prev = toks[i - 1] if i else None
    close = match_close(toks, i + 1)
    k = close + 1
    while k < len(toks) and toks[k].kind == "id" and toks[k].value in ("const", "noexcept", "override"):
        k += 1
    if k < len(toks) and toks[k].value == "{" and prev is not None and prev.value == "::":
        return False  # a definition: "std::string Translator::translate(...) {"
    if prev is not None and prev.kind == "op" and prev.value == "::":
        qual = toks[i - 2].value if i >= 2 else ""
        return (qual, t.value) in QUALIFIED
    if prev is not None and prev.kind == "op" and prev.value in (".", "->", "~", "&"):
        return False
    if prev is not None and prev.kind == "id" and prev.value not in ("return", "co_return", "throw", "case", "else"):
        return False  # a declaration: "std::string tr(...)"
    if prev is not None and prev.value == ">" and i >= 2 and toks[i - 2].kind == "id":
        return False  # "std::vector<std::string> tr(" declares; a comparison before a call is rare
    return True


def function_params(toks, open_index):
    """Parameter names of a parameter list at open_index, with their positions."""
    args, close = split_args(toks, open_index)
    names = []
    for lo, hi in args:
        # Drop a default value.
        end = hi
        depth = 0
        for j in range(lo, hi):
            v = toks[j].value
            if toks[j].kind == "op" and v in OPEN:
                depth += 1
            elif toks[j].kind == "op" and v in CLOSE:
                depth -= 1
            elif depth == 0 and toks[j].kind == "op" and v == "=":
                end = j
                break
        ids = [toks[j].value for j in range(lo, end) if toks[j].kind == "id"]
        names.append(ids[-1] if len(ids) >= 2 else None)
    return names, close


def scopes_at(toks):
    """For each token, the names of the namespaces and classes around it, outermost first."""
    out = [()] * len(toks)
    stack = []  # per open brace: the names it adds
    pending = None
    for i, t in enumerate(toks):
        if t.kind == "id" and t.value in ("namespace", "class", "struct") and (i == 0 or toks[i - 1].value != "enum"):
            names, j = [], i + 1
            while j < len(toks) and (toks[j].kind == "id" or toks[j].value == "::"):
                if toks[j].kind == "id" and toks[j].value not in ("final", "inline"):
                    names.append(toks[j].value)
                j += 1
            if t.value != "namespace":
                # "class X : public Y {" names X only; "struct X;" and "struct X x" open nothing.
                names = names[:1]
                while j < len(toks) and toks[j].value not in ("{", ";", "(", ")", "=", ">", ","):
                    j += 1
            if j < len(toks) and toks[j].value == "{":
                pending = (j, tuple(names))
        if t.kind == "op" and t.value == "{":
            stack.append(pending[1] if pending and pending[0] == i else ())
            pending = None if pending and pending[0] == i else pending
        elif t.kind == "op" and t.value == "}" and stack:
            stack.pop()
        out[i] = tuple(n for names in stack for n in names)
    return out


def qualifier_start(toks, i):
    """The index where the qualified name ending at i begins: "a::b::name" gives the index of a."""
    k = i
    while k >= 2 and toks[k - 1].value == "::" and toks[k - 2].kind == "id":
        k -= 2
    return k


def enclosing_functions(toks):
    """For each token, the innermost function or lambda whose body holds it: (name, params, body
    end, qualified name). Found from the braces that follow a parameter list."""
    owners = [None] * len(toks)
    scopes = scopes_at(toks)
    stack = []
    i = 0
    pending = None  # (name, params) of a parameter list just closed
    while i < len(toks):
        t = toks[i]
        if t.kind == "op" and t.value == "(":
            close = match_close(toks, i)
            name, qualified = None, None
            # name ( ... )  or  [..] ( ... )  or  auto name = [..] ( ... )
            if i and toks[i - 1].kind == "id":
                name = toks[i - 1].value
                start = qualifier_start(toks, i - 1)
                qualified = scopes[i - 1] + tuple(toks[k].value for k in range(start, i, 2))
            elif i and toks[i - 1].value == "]":
                # a lambda: find its name from "name = [".
                k = i - 1
                depth = 0
                while k >= 0:
                    if toks[k].value == "]":
                        depth += 1
                    elif toks[k].value == "[":
                        depth -= 1
                        if depth == 0:
                            break
                    k -= 1
                if k >= 2 and toks[k - 1].value == "=" and toks[k - 2].kind == "id":
                    name = toks[k - 2].value
                else:
                    name = "<lambda>"
            # What may stand between ")" and "{": const, noexcept, override, -> type, mutable.
            j = close + 1
            while j < len(toks) and (toks[j].kind == "id" and toks[j].value in ("const", "noexcept", "override",
                                                                                   "final", "mutable")):
                j += 1
            if j < len(toks) and toks[j].value == "->":
                j += 1
                while j < len(toks) and toks[j].value not in ("{", ";", ")", ","):
                    j += 1
            if name and j < len(toks) and toks[j].value == "{" and name not in (
                    "if", "for", "while", "switch", "catch", "return", "sizeof"):
                params, _ = function_params(toks, i)
                pending = (name, params, j, qualified)
        if t.kind == "op" and t.value == "{":
            if pending and pending[2] == i:
                stack.append((pending[0], pending[1], match_close(toks, i), pending[3]))
                pending = None
            else:
                stack.append(None)
        if t.kind == "op" and t.value == "}":
            if stack:
                stack.pop()
        owners[i] = next((s for s in reversed(stack) if s is not None), None)
        i += 1
    return owners


class Text:
    def __init__(self, text):
        self.text = text
        self.uses = {}  # folder -> list of where

    def add(self, folder, where):
        self.uses.setdefault(folder, [])
        if where not in self.uses[folder]:
            self.uses[folder].append(where)


class Scan:
    def __init__(self, root):
        self.root = root
        self.texts = {}
        self.unresolved = []
        self.wrappers = {}  # path -> {name: positions}
        self.scopes = {}  # path -> {name: the wrappers' qualified names}
        self.files = {}
        self.included = {}
        self.pairs = {}  # (one, other) -> where: texts chosen by a count
        self.chosen = {}  # (one, other) -> where: chosen by a conditional, outside the plural call
        self.outside = []  # where a translate call is one branch of a conditional on a count
        self.counts = {}  # text -> {placeholder index: where}: a number filled in outside the plural call

    def add(self, text, folder, where):
        if text == "":
            return
        self.texts.setdefault(text, Text(text)).add(folder, where)

    def run(self):
        for folder, path in module_files(self.root):
            with open(os.path.join(self.root, path), encoding="utf-8") as f:
                src = f.read()
            toks = lex(src)
            self.files[path] = (folder, toks)
            self.included[path] = set(re.findall(r'#include\s+"([^"]+)"', src))
        # Wrappers: functions handing a parameter straight to the translate call, or to another
        # wrapper.
        owners_of = {path: enclosing_functions(toks) for path, (folder, toks) in self.files.items()}
        global_wrappers, global_scopes = {}, {}
        changed = True
        while changed:
            changed = False
            for path, (folder, toks) in self.files.items():
                owners = owners_of[path]
                local, scopes = self.visible_wrappers(path, global_wrappers, global_scopes)
                for i in range(len(toks)):
                    t = toks[i]
                    if t.kind != "id" or i + 1 >= len(toks) or toks[i + 1].value != "(":
                        continue
                    owner = owners[i]
                    if not owner or owner[0] == "<lambda>":
                        continue
                    if is_call(toks, i):
                        positions = CALLS[t.value]
                    elif t.value in local and self.wrapper_call(toks, i, scopes[t.value]):
                        positions = sorted(local[t.value])
                    else:
                        continue
                    args, _ = split_args(toks, i + 1)
                    for p in positions:
                        if p >= len(args):
                            continue
                        lo, hi = args[p]
                        for nm in wrapped_names(toks, lo, hi):
                            if nm in owner[1]:
                                pos = owner[1].index(nm)
                                mine = self.wrappers.setdefault(path, {}).setdefault(owner[0], set())
                                if pos not in mine:
                                    mine.add(pos)
                                    changed = True
                                self.scopes.setdefault(path, {}).setdefault(owner[0], set()).add(owner[3])
                                if path.endswith(".cpp") and not self.is_local_function(toks, owner[0]):
                                    header = path[:-4] + ".hpp"
                                    g = global_wrappers.setdefault(header, {}).setdefault(owner[0], set())
                                    g.add(pos)
                                    global_scopes.setdefault(header, {}).setdefault(owner[0], set()).add(owner[3])
        self.header_wrappers, self.header_scopes = global_wrappers, global_scopes
        for path, (folder, toks) in self.files.items():
            self.scan_file(path, folder, toks)
        self.indirect()

    def visible_wrappers(self, path, header_wrappers, header_scopes):
        """The wrappers a file can call, its own and those of the headers it includes: their
        positions and their qualified names, by name."""
        local = {k: set(v) for k, v in self.wrappers.get(path, {}).items()}
        scopes = {k: set(v) for k, v in self.scopes.get(path, {}).items()}
        for header, names in header_wrappers.items():
            if header in self.included[path] or header[:-4] + ".cpp" == path:
                for name, pos in names.items():
                    local.setdefault(name, set()).update(pos)
                    scopes.setdefault(name, set()).update(header_scopes[header][name])
        return local, scopes

    @staticmethod
    def wrapper_call(toks, i, scopes):
        """Whether the name at i calls the wrapper (not defines it, not another object's member).
        A qualified name must end the wrapper's own: "bounds::check" calls "lib::bounds::check",
        never "Other::check"."""
        start = qualifier_start(toks, i)
        if start < i:
            chain = tuple(toks[k].value for k in range(start, i + 1, 2))
            if not any(s[-len(chain):] == chain for s in scopes):
                return False
            k = match_close(toks, i + 1) + 1
            while k < len(toks) and toks[k].kind == "id" and toks[k].value in ("const", "noexcept", "override"):
                k += 1
            if k < len(toks) and toks[k].value in ("{", ":"):
                return False  # a definition: "void Other::check(...) {"
        prev = toks[start - 1] if start else None
        if prev is not None and prev.kind == "op" and prev.value == "::":
            prev = toks[start - 2] if start >= 2 else None  # "::check(" names the global one
        if prev is None:
            return True
        if prev.kind == "op" and prev.value in (".", "->", "~"):
            return False
        if prev.kind == "id" and prev.value not in ("return", "else", "co_return", "throw"):
            return False
        if prev.kind == "op" and prev.value == "::":
            return False
        return True

    @staticmethod
    def is_local_function(toks, name):
        """A function of the unnamed namespace or a named lambda, seen by its own file only."""
        anon = []
        for i, t in enumerate(toks):
            if t.kind == "id" and t.value == name and i + 1 < len(toks) and toks[i + 1].value in ("(", "="):
                if any(anon):
                    return True
                if toks[i + 1].value == "=" or (i and toks[i - 1].value == "static"):
                    return True
                return False
            if t.value == "{":
                anon.append(i and toks[i - 1].value == "namespace")
            elif t.value == "}" and anon:
                anon.pop()
        return False

    def scan_file(self, path, folder, toks):
        local, scopes = self.visible_wrappers(path, self.header_wrappers, self.header_scopes)
        owners = enclosing_functions(toks)
        for i in range(len(toks)):
            t = toks[i]
            if t.kind != "id" or i + 1 >= len(toks) or toks[i + 1].value != "(":
                continue
            if is_call(toks, i):
                positions = CALLS[t.value]
            elif t.value in local and self.wrapper_call(toks, i, scopes[t.value]) and not shadowed(toks, owners, i, local):
                positions = sorted(local[t.value])
            else:
                continue
            args, _ = split_args(toks, i + 1)
            owner = owners[i]
            if i >= 3 and toks[i - 1].value == "?" and [toks[i - 3].value, toks[i - 2].value] in COUNT_TESTS:
                self.outside.append(f"{path}:{t.line}")
            if t.value in ("plural", "pluralOf") and len(args) >= 3:
                one, _ = literals_of(toks, *args[1])
                other, _ = literals_of(toks, *args[2])
                if len(one) == 1 and len(other) == 1:
                    self.pairs.setdefault((one[0][0], other[0][0]), f"{path}:{t.line}")
            for p in positions:
                if p < len(args):
                    for pair in count_pairs(toks, *args[p]):
                        self.pairs.setdefault(pair, f"{path}:{t.line}")
                        if t.value not in ("plural", "pluralOf"):
                            self.chosen.setdefault(pair, f"{path}:{t.line}")
            for p in positions:
                if p >= len(args):
                    continue
                lo, hi = args[p]
                texts, other = literals_of(toks, lo, hi)
                for text, line in texts:
                    self.add(text, folder, f"{path}:{line}")
                if t.value not in ("plural", "pluralOf") and p + 1 < len(args) and texts:
                    for k in count_arguments(toks, *args[p + 1]):
                        for text, line in texts:
                            self.counts.setdefault(text, {}).setdefault(k, f"{path}:{line}")
                if other:
                    names = wrapped_names(toks, lo, hi)
                    mine = self.wrappers.get(path, {})
                    if owner and names and all(nm in owner[1] for nm in names) and owner[0] in mine:
                        continue  # a wrapper's own call
                    assigned = [assigned_literals(toks, nm) for nm in names]
                    if names and all(assigned):
                        for found in assigned:
                            for text, line in found:
                                self.add(text, folder, f"{path}:{line}")
                        continue
                    self.unresolved.append((path, t.line, t.value, arg_text(toks, lo, hi)))

    def indirect(self):
        covered = []
        for rule in INDIRECT:
            files = [rule["file"]] if "file" in rule else []
            for path in files:
                if path not in self.files:
                    raise SystemExit(f"translatable-texts: {path}, named by a rule, is missing")
            for text, path, line in rule_texts(self, rule):
                self.add(text, rule.get("module", self.files[path][0]), f"{path}:{line}")
            for site, pattern in rule.get("sites", []):
                covered.append((site, re.compile(pattern)))
        self.unresolved = [u for u in self.unresolved
                           if not any(u[0] == site and p.fullmatch(u[3]) for site, p in covered)]

    def table(self):
        """Each text with its tables, sorted by first use."""
        out = []
        for text, t in self.texts.items():
            tables = {MODULES[f] for f in t.uses}
            lowest = [m for m in TABLE_ORDER if m in tables]
            if "localisation" in tables:
                modules = ["localisation"]
            elif "core" in tables:
                modules = ["core"]
            else:
                modules = lowest
            where = []
            for f in sorted(t.uses, key=lambda f: TABLE_ORDER.index(MODULES[f])):
                where += t.uses[f]
            out.append({"text": text, "modules": modules, "where": where})
        return out


def shadowed(toks, owners, i, wrappers):
    """Whether the name called at i is a lambda of the same function, defined before the call."""
    name, owner = toks[i].value, owners[i]
    if owner is None:
        return False
    for j in range(i - 1, 0, -1):
        if owners[j] is not owner and owners[j] is not None and owners[j][2] < i:
            continue
        if toks[j].kind == "id" and toks[j].value == name and toks[j + 1].value == "=" and toks[j + 2].value == "[":
            # A lambda that translates is a wrapper of its own, found as such.
            k = match_close(toks, j + 2) + 1
            if toks[k].value == "(":
                k = match_close(toks, k) + 1
            while k < i and toks[k].value != "{":
                k += 1
            end = match_close(toks, k)
            return not any(toks[m].kind == "id" and (toks[m].value in CALLS or toks[m].value in wrappers)
                           for m in range(k, end))
        if owners[j] is None:
            break
    return False


def assigned_literals(toks, name):
    """The literals a file gives a variable: "name = ...;" wherever it stands, when every value
    given is a literal (or a conditional of literals)."""
    out = []
    for i in range(len(toks) - 2):
        if toks[i].kind == "id" and toks[i].value == name and toks[i + 1].value == "=" and toks[i + 2].value != "=":
            if i and toks[i - 1].value in (".", "->"):
                continue
            end = i + 2
            depth = 0
            while end < len(toks):
                v = toks[end].value
                if toks[end].kind == "op" and v in OPEN:
                    depth += 1
                elif toks[end].kind == "op" and v in CLOSE:
                    if depth == 0:
                        break
                    depth -= 1
                elif depth == 0 and toks[end].kind == "op" and v in (";", ","):
                    break
                end += 1
            texts, other = literals_of(toks, i + 2, end)
            if other or not texts:
                if toks[i + 2].value == "nullptr" and end == i + 3:
                    continue
                return []
            out += texts
    return out


# The conditions that tell one from any other count.
COUNT_TESTS = [["==", "1"], ["<", "2"], ["<=", "1"], ["!=", "1"], [">", "1"], [">=", "2"]]


def count_pairs(toks, lo, hi):
    """The (one, other) texts of conditionals choosing by a count: "n == 1 ? a : b" and the like,
    also nested in a branch."""
    out = []
    q = top_level_question(toks, lo, hi)
    if q is None:
        if hi - lo >= 2 and toks[lo].value == "(" and match_close(toks, lo) == hi - 1:
            return count_pairs(toks, lo + 1, hi - 1)
        return out
    cond = [t.value for t in toks[lo:q]]
    while cond and cond[0] == "(" and cond[-1] == ")":
        cond = cond[1:-1]
    branches = branch_ranges(toks, lo, hi)
    if len(branches) == 2:
        texts = [literals_of(toks, *b)[0] for b in branches]
        if all(len(x) == 1 for x in texts):
            a, b = texts[0][0][0], texts[1][0][0]
            tail = cond[-2:]
            if tail in COUNT_TESTS[:3]:
                out.append((a, b))
            elif tail in COUNT_TESTS[3:]:
                out.append((b, a))
    else:
        # "c ? (n == 1 ? a : b) : (...)": look inside each branch
        depth = 0
        for j in range(q + 1, hi):
            if toks[j].value == "(" and depth == 0:
                out += count_pairs(toks, j, match_close(toks, j) + 1)
            if toks[j].kind == "op" and toks[j].value in OPEN:
                depth += 1
            elif toks[j].kind == "op" and toks[j].value in CLOSE:
                depth -= 1
    return out


# The calls that turn a count into its digits for a text.
COUNT_CALLS = {"to_string", "number", "count", "int64_t", "size"}


def count_arguments(toks, lo, hi):
    """The positions, in a braced list of fill-ins, of the values made from a count by one of the
    count calls ("{std::to_string(n), title}")."""
    if hi <= lo or toks[lo].value != "{":
        return []
    found = []
    for k, (alo, ahi) in enumerate(split_args(toks, lo)[0]):
        j = alo
        while j + 2 < ahi and toks[j].kind == "id" and toks[j + 1].value == "::":
            j += 2
        if j + 1 < ahi and toks[j].kind == "id" and toks[j].value in COUNT_CALLS and toks[j + 1].value == "(" \
                and match_close(toks, j + 1) == ahi - 1:
            found.append(k)
    return found


def wrapped_names(toks, lo, hi):
    """Identifiers an argument hands over unchanged: "x", "std::string(x)", "c ? x : y"."""
    names = []
    for blo, bhi in branch_ranges(toks, lo, hi):
        vals = [t for t in toks[blo:bhi]]
        if len(vals) == 1 and vals[0].kind == "id":
            names.append(vals[0].value)
        elif len(vals) >= 4 and vals[-1].value == ")" and vals[-2].kind == "id" and vals[-3].value == "(":
            if all(v.kind == "id" or v.value == "::" for v in vals[:-3]) and vals[-4].value in ("string", "string_view"):
                names.append(vals[-2].value)
        else:
            return []
    return names


# ---------------------------------------------------------------------------------------------
# Texts translated through a value, by the rules of translatable-indirect.json:
#   raw           an enumeration's raw values (RawValues<type>::texts)
#   raw-function  the literals a function "name(type ...)" returns
#   block         every literal of a named initializer or function body ("exclude": a pattern)
#   rows          the literal at "position" of each row of a named initializer or function body
#   returns       the literal at "position" of each "return {...}" of a named function
#   calls         the literal at "position" of each call of "name" in the files matching "files"
#                 ("all": every literal inside that argument)


def find_block(toks, name, typ=None):
    """Index of the "{" that opens the initializer or body named name: "name(...) {",
    "name[] = {", "name{", "name = {" (with "typ" the first parameter's type must hold it)."""
    for i in range(len(toks)):
        if toks[i].kind != "id" or toks[i].value != name:
            continue
        if i and toks[i - 1].value in (".", "->"):
            continue
        j = i + 1
        if j < len(toks) and toks[j].value == "(":
            close = match_close(toks, j)
            if typ is not None and not any(t.value == typ for t in toks[j:close]):
                continue
            j = close + 1
            while j < len(toks) and toks[j].kind == "id" and toks[j].value in ("const", "noexcept", "override"):
                j += 1
            if j < len(toks) and toks[j].value == "{":
                return j
            continue
        if typ is not None:
            continue
        while j < len(toks) and toks[j].value == "[":
            j = match_close(toks, j) + 1
        if j < len(toks) and toks[j].value == "=":
            j += 1
        if j < len(toks) and toks[j].value == "{":
            return j
    return None


def rows_of(toks, start):
    """The rows of an initializer or body: the brace groups at the first depth below the start
    where a brace group holds a literal of its own."""
    end = match_close(toks, start)
    stack, first = [], None  # the open brackets, as (bracket, depth)
    for j in range(start, end + 1):
        v = toks[j].value
        if toks[j].kind == "op" and v in OPEN:
            stack.append(v)
        elif toks[j].kind == "op" and v in CLOSE:
            stack.pop()
        elif toks[j].kind == "str" and len(stack) > 1 and stack[-1] == "{":
            first = len(stack) if first is None else min(first, len(stack))
    if first is None:
        return []
    rows = []
    depth = 0
    for j in range(start, end + 1):
        v = toks[j].value
        if toks[j].kind == "op" and v in OPEN:
            depth += 1
            if v == "{" and depth == first:
                rows.append(j)
        elif toks[j].kind == "op" and v in CLOSE:
            depth -= 1
    return rows


def positions_of(rule):
    p = rule["position"]
    return p if isinstance(p, list) else [p]


def rule_texts(scan, rule):
    kind = rule["kind"]
    out = []  # (text, path, line)

    def block(path, name, typ=None):
        toks = scan.files[path][1]
        start = find_block(toks, name, typ)
        if start is None:
            raise SystemExit(f"translatable-texts: {name} not found in {path}")
        return toks, start, match_close(toks, start)

    if kind == "raw":
        path = rule["file"]
        toks = scan.files[path][1]
        for i in range(len(toks) - 3):
            if toks[i].value == "RawValues" and toks[i + 1].value == "<":
                j = i + 2
                typ = []
                while toks[j].value != ">":
                    typ.append(toks[j].value)
                    j += 1
                if "".join(typ) == rule["type"]:
                    k = j
                    while not (toks[k].kind == "id" and toks[k].value == "texts"):
                        k += 1
                    while toks[k].value != "{":
                        k += 1
                    out += [(t, path, ln) for t, ln in collect_literals(toks, k, match_close(toks, k))]
                    break
    elif kind == "raw-function":
        toks, start, end = block(rule["file"], rule["name"], rule["type"])
        out += [(t, rule["file"], ln) for t, ln in returned_literals(toks, start, end)]
    elif kind == "block":
        toks, start, end = block(rule["file"], rule["name"])
        exclude = re.compile(rule["exclude"]) if "exclude" in rule else None
        out += [(t, rule["file"], ln) for t, ln in collect_literals(toks, start, end)
                if not (exclude and exclude.search(t))]
    elif kind == "rows":
        toks, start, end = block(rule["file"], rule["name"])
        for r in rows_of(toks, start):
            args, _ = split_args(toks, r)
            for p in positions_of(rule):
                if p < len(args):
                    texts, _ = literals_of(toks, *args[p])
                    out += [(t, rule["file"], ln) for t, ln in texts]
    elif kind == "returns":
        toks, start, end = block(rule["file"], rule["name"])
        for j in range(start, end):
            if toks[j].value == "return" and toks[j + 1].value == "{":
                args, _ = split_args(toks, j + 1)
                for p in positions_of(rule):
                    if p < len(args):
                        texts, _ = literals_of(toks, *args[p])
                        out += [(t, rule["file"], ln) for t, ln in texts]
    elif kind == "calls":
        pattern = re.compile(rule["files"])
        for path, (folder, toks) in scan.files.items():
            if not pattern.search(path):
                continue
            for i in range(len(toks) - 1):
                if toks[i].kind == "id" and toks[i].value == rule["name"] and toks[i + 1].value in ("(", "{"):
                    if i and toks[i - 1].kind == "id" and toks[i - 1].value not in ("return", "else"):
                        continue  # its declaration
                    args, _ = split_args(toks, i + 1)
                    for p in positions_of(rule):
                        if p >= len(args):
                            continue
                        if rule.get("all"):
                            texts = collect_literals(toks, *args[p])
                        else:
                            texts, _ = literals_of(toks, *args[p])
                        out += [(t, path, ln) for t, ln in texts]
    else:
        raise SystemExit(f"translatable-texts: unknown rule kind {kind}")
    if not out:
        raise SystemExit(f"translatable-texts: the rule {json.dumps(rule)} finds no text")
    return out


def collect_literals(toks, lo, hi):
    out, j = [], lo
    while j < hi:
        if toks[j].kind == "str":
            k, s = j, ""
            while k < hi and toks[k].kind == "str":
                s += toks[k].value
                k += 1
            out.append((s, toks[j].line))
            j = k
        else:
            j += 1
    return out


def returned_literals(toks, lo, hi):
    out = []
    for j in range(lo, hi):
        if toks[j].value == "return":
            end = j + 1
            while end < hi and toks[end].value != ";":
                end += 1
            texts, _ = literals_of(toks, j + 1, end)
            out += texts
    return out


INDIRECT = []


def load_indirect(root):
    path = os.path.join(root, "tools", "translatable-indirect.json")
    if not os.path.exists(path):
        INDIRECT[:] = []
        return
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    INDIRECT[:] = data["rules"]


def load_wording(root):
    """The reader's wording (tools/translation-wording.json): texts as a native reader wrote them,
    and wording refused in any translation of a language."""
    path = os.path.join(root, "tools", "translation-wording.json")
    if not os.path.exists(path):
        return {}, {}
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    refuses = {code: [(re.compile(r["pattern"]), r["say"]) for r in rules]
               for code, rules in data.get("refuses", {}).items()}
    return data.get("reads", {}), refuses


def wording_problems(root, tables):
    """`tables`: (path, code, strings, expected) of each language's base table."""
    reads, refuses = load_wording(root)
    problems = []
    held = {}
    for path, code, strings, expected in tables:
        for text, value in strings.items():
            if text not in expected:
                continue
            for pattern, say in refuses.get(code, ()):
                if pattern.search(value):
                    problems.append(f"{path}: {json.dumps(value, ensure_ascii=False)} holds wording a reader marks "
                                    f"({json.dumps(pattern.pattern, ensure_ascii=False)}); write {say}")
            wanted = reads.get(code, {}).get(text)
            if wanted is not None:
                held[(code, text)] = True
                if value != wanted:
                    problems.append(f"{path}: {json.dumps(text, ensure_ascii=False)} reads "
                                    f"{json.dumps(value, ensure_ascii=False)}; a reader writes "
                                    f"{json.dumps(wanted, ensure_ascii=False)}")
    for code, texts in reads.items():
        for text in texts:
            if (code, text) not in held:
                problems.append(f"tools/translation-wording.json: no {code} table translates "
                                f"{json.dumps(text, ensure_ascii=False)}")
    return problems


# What the translate call's formatting reads; anything else after a "%" stays as written.
PLACEHOLDER = re.compile(r"%(?:[1-9]\$)?[@d]|%%")


def placeholders(text):
    return PLACEHOLDER.findall(text)


def in_english_order(text):
    """The placeholders as English fills them: numbered ones ("%2$@", a language's own order) by
    their numbers, when the text numbers every one."""
    found = placeholders(text)
    numbered = [p for p in found if "$" in p]
    if not numbered:
        return found
    values = [p for p in found if p != "%%"]
    if len(numbered) != len(values) or sorted(int(p[1]) for p in numbered) != list(range(1, len(values) + 1)):
        return found
    return sorted(numbered, key=lambda p: int(p[1]))


# The reminder letters' fill-ins ("{firstName}"), which a translation keeps in any order and as often
# as its sentences need.
FILL_IN = re.compile(r"\{[A-Za-z]+\}")


def same_placeholders(english, translation):
    shown = [p if "$" not in p else "%" + p[-1] for p in in_english_order(translation)]
    if any("$" in p for p in placeholders(translation)):
        values = [p for p in placeholders(english) if p != "%%"]
        return values == shown and set(FILL_IN.findall(english)) == set(FILL_IN.findall(translation))
    return placeholders(english) == placeholders(translation) and set(FILL_IN.findall(english)) == set(
        FILL_IN.findall(translation))


# ---------------------------------------------------------------------------------------------
# The tables' check

LANGUAGES = ["de", "es", "fr", "ja", "nl", "it", "ru", "zh-Hans", "pt-BR", "ko"]
# The plural forms a language may hold beside "strings" (its other forms are "strings" entries).
PLURAL_FORMS = {
    "ru": {"one", "few", "many"},
    "fr": {"one", "many"},
    "pt-BR": {"one", "many"},
    "es": {"many"},
    "it": {"many"},
}
REGION = re.compile(r"^[A-Z]{2}$")
# A count written for every number at once: "book(s)", "livre(s)", "boek(en)", "книг(и)", "libro/i",
# "Buch/Bücher". A count goes through the plural call instead. Italian's "d(i) %@" is no count: the
# formatter writes "d'" or "di" by the word filled in.
EITHER_NUMBER = re.compile(r"(?!\bd\(i\) %)[a-zà-ÿ]\((?:s|es|x|n|en|e|er|i|ns)\)|[а-яё]\((?:и|ы|ов|ей)\)|[a-zà-ÿ]/(?:i|e)\b"
                           r"|\b(?P<word>\w)\w{2,}/(?P=word)\w{2,}")
# A count beside a counted word, in a text that no plural call chooses: "%@ days left" reads
# "1 days left", "21 дней".
COUNT_BESIDE_WORD = re.compile(r"(?:%@|%d) (?:books|pages|weeks|days|students|copies|loans|emails|hours|minutes"
                               r"|entries|changes|reservations|photos|characters|pixels|megapixels|leavers|requests"
                               r"|fines|titles|schools)\b")
# What may follow a count without agreeing with it: "%@ of %@", "%@ to %@", "%@ × %@".
# "%@ more" ("ещё 5", "5 weitere" agree with nothing), and a unit ("%@ MB").
NOT_AGREEING = {"of", "to", "and", "or", "in", "on", "at", "from", "by", "per", "x", "×", "–", "—", "·", "/", "-",
                "more"}


def agreeing_word(text, counts):
    """The first count filled in outside the plural call that stands before a word, which in some
    language agrees with it ("%@ missing": "1 fehlen", "%@ new students"): (its index, the word)."""
    spots = [m for m in PLACEHOLDER.finditer(text) if m.group(0) != "%%"]
    for k in sorted(counts):
        if k < len(spots):
            after = re.match(r" ([^\s%.,:;!?()]+)", text[spots[k].end():])
            if re.search(r"\bof $", text[:spots[k].start()]):
                continue  # "%@ of %@ would change": the first count is the whole
            if after and after.group(1).lower() not in NOT_AGREEING and not after.group(1).isupper():
                return k, after.group(1)
    return None


# Russian written for either gender at once ("прочитал(а)", "забронировал(а)"): word it so that no
# form is hedged.
HEDGED_GENDER = re.compile(r"[а-яё]\((?:а|ла|ась|ось|ен|на|о)\)")
# A Russian preposition before a menu or section path, which stays in the nominative as shown
# ("в Настройки › Выдача"): it goes in quotes after a noun that takes the case ("в разделе «…»").
PREPOSITION_BEFORE_PATH = re.compile(
    r"(?<!\w)(?:в|во|из|на|к|ко|с|со|через|от|до|по)\s+[А-ЯЁ][а-яё]*(?:\s+[а-яё]+)?\s+›")
# A Russian preposition or verb that governs a case directly before a name filled in as written
# ("у %@", "для {firstName}", "Помогите, пожалуйста, {firstName}"): a name can't take the genitive or
# dative there, so the text keeps it in the nominative ("{firstName}: …", "Ждёт: %@"). A count before
# its noun ("у %@ учеников", the count of a plural call's text) is no name; "с" and "со" also begin
# a date ("с %@ по %@").
GOVERNS_NAME = re.compile(
    r"(?<![\w-])(?P<word>у|для|к|ко|с|со|о|об|обо|про|при|без|помогите|помочь|спросите|спросить|напомните|"
    r"напомнить|попросите|скажите|передайте|сообщите|позвоните|напишите|поздравьте|покажите|дайте|выдать|выдайте)"
    r"(?:,?\s+пожалуйста,)?\s+(?P<name>%@|\{(?:firstName|student|school|name)\})(?![0-9])",
    re.IGNORECASE)
DATE_WORDS = re.compile(r"\b(?:from|since|between)\s+$", re.IGNORECASE)


def governed_name(english, value, counted):
    """The first place in a Russian text where a case-governing word stands before a name."""
    for m in GOVERNS_NAME.finditer(value):
        if english in counted and m.group("name") == "%@" and "%@" not in value[:m.start("name")]:
            continue
        if m.group("word").lower() in ("с", "со") and m.group("name") == "%@":
            index = value[:m.start("name")].count("%@")
            spots = [x.start() for x in re.finditer(r"%@", english)]
            if value.startswith(" по ", m.end()) or (index < len(spots) and DATE_WORDS.search(english[:spots[index]])):
                continue
        return m.group(0)
    return None


# A Korean particle written both ways ("을(를)", "(으)로"): the translate call chooses the form only
# right after a placeholder, or its closing quote, from the word filled in there.
EITHER_PARTICLE = re.compile(r"을\(를\)|를\(을\)|은\(는\)|는\(은\)|이\(가\)|가\(이\)|와\(과\)|과\(와\)|\(으\)로|\(이\)")
CHOSEN_PARTICLE = re.compile(r"%@[”’」』\"']?$")
# British school words and phrases, which the American overlay (en-US) words its own way: pupils,
# carers, tick, half term, stocktake (inventory), booked out and in (checked), holidays (breaks),
# autumn (fall), queue (line).
BRITISH_WORDING = re.compile(r"\bcarers?\b|\bpupils?\b|\btick(?:ed)?\b|\bhalf term\b|\bstocktakes?\b|\bbooked (?:out|in)\b"
                             r"|\bholidays?\b|\bautumn\b|\bqueue\b|\b(?-i:Book (?:Out|In))\b", re.IGNORECASE)
# The forms each language must hold for every text chosen by a count, beyond the two texts' own:
# a section's form, or the "one" text's when that carries the count.
REQUIRED_FORMS = {"ru": ("one", "few", "many"), "fr": ("one",)}


# A text that means two things in English carries its meaning before a bar; the settings' sections
# are "section|Loans" beside the count's "Loans".
SECTION = "section|"
# A section's name ends where its word does, save in Korean, where a particle joins it.
NAME_ENDS = {"ko": r"", None: r"(?!\w)"}


def section_problems(rows, root):
    """A text that names a settings section ("Settings › Loans") names it in each language as the
    section is shown there."""
    sections = sorted({r["text"][len(SECTION):] for r in rows if r["text"].startswith(SECTION)}, key=len)
    problems = []
    for code in LANGUAGES:
        tables = {}
        for module, folder in TABLE_FOLDERS.items():
            doc, _ = read_table(os.path.join(root, folder, code + ".json"))
            tables[module] = (doc or {}).get("strings", {})
        end = NAME_ENDS.get(code, NAME_ENDS[None])
        for r in rows:
            named = [x for x in sections if re.search(r"Settings › " + re.escape(x) + r"(?!\w)", r["text"])]
            for module in r["modules"] if named else ():
                value = tables[module].get(r["text"])
                if value is None:
                    continue
                for x in named:
                    key = SECTION + x
                    shown = {t[key] for m, t in tables.items() if key in t and (m == module or key not in tables[module])}
                    for name in sorted(shown):
                        if not re.search(r"›\s*" + re.escape(name) + end, value):
                            problems.append(f"{TABLE_FOLDERS[module]}/{code}.json: {json.dumps(value, ensure_ascii=False)} "
                                            f"doesn't name the section {json.dumps(x)} as shown, "
                                            f"{json.dumps(name, ensure_ascii=False)}")
    return problems


def table_kind(name):
    """("base", code), ("overlay", code) or None for a file name without ".json"."""
    if name in LANGUAGES:
        return "base", name
    for code in LANGUAGES + ["en"]:
        if name.startswith(code + "-") and REGION.match(name[len(code) + 1 :]):
            return "overlay", code
    return None


def read_table(path):
    """The sections of a table file, or an error: a file of the wrong form is skipped whole by
    the translator."""
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        return None, f"not readable JSON ({e})"
    if not isinstance(doc, dict):
        return None, "the top level is not an object"
    for section, entries in doc.items():
        if not isinstance(entries, dict) or not all(isinstance(v, str) for v in entries.values()):
            return None, f'the section "{section}" is not an object of texts'
    return doc, None


def check_tables(scan, root, required=LANGUAGES):
    """Every problem of the repository's tables, as lines. Every module with texts has a base
    table for each required language."""
    problems = [f"{p}:{line}: {name}() is given a value the scan can't follow ({arg}); name its texts in "
                f"tools/translatable-indirect.json" for p, line, name, arg in scan.unresolved]
    rows = scan.table()
    pairs_other = {}
    for (one, other), where in scan.pairs.items():
        pairs_other.setdefault(other, one)
    problems += [f"{where}: a text chosen by a count outside the plural call; choose it with "
                 f"VevuvezLocalisation::plural, so that each language takes its own forms" for where in scan.outside]
    counted = {text for pair in scan.pairs for text in pair}
    for r in rows:
        if COUNT_BESIDE_WORD.search(r["text"]) and r["text"] not in counted:
            problems.append(f"{r['where'][0]}: {json.dumps(r['text'], ensure_ascii=False)} writes a count beside a "
                            f"word outside the plural call")
    for r in rows:
        word = agreeing_word(r["text"], scan.counts.get(r["text"], {}))
        if word:
            problems.append(f"{scan.counts[r['text']][word[0]]}: {json.dumps(r['text'], ensure_ascii=False)} fills in "
                            f"a count beside a word that agrees with it ({json.dumps(word[1])}) outside the plural "
                            f"call; choose it with VevuvezLocalisation::plural")
    for r in rows:
        if placeholders(r["text"]) and EITHER_NUMBER.search(r["text"]):
            problems.append(f"{r['where'][0]}: {json.dumps(r['text'], ensure_ascii=False)} writes a count for every "
                            f"number at once; choose its form through the plural call")
    base_tables = []
    for module, folder in TABLE_FOLDERS.items():
        expected = {r["text"] for r in rows if module in r["modules"]}
        base = os.path.join(root, folder)
        present = set(os.listdir(base)) if os.path.isdir(base) else set()
        if expected:
            for code in required:
                if code + ".json" not in present:
                    problems.append(f"{folder}/{code}.json: missing; every text of this table needs a translation")
        for name in sorted(present):
            if not name.endswith(".json"):
                continue
            path = f"{folder}/{name}"
            kind = table_kind(name[:-5])
            if kind is None:
                problems.append(f"{path}: not a table the translator reads (a language code, or code-REGION)")
                continue
            kind, code = kind
            doc, error = read_table(os.path.join(base, name))
            if error:
                problems.append(f"{path}: {error}")
                continue
            strings = doc.get("strings", {})
            if kind == "base":
                base_tables.append((path, code, strings, expected))
                for text in sorted(expected - strings.keys()):
                    problems.append(f"{path}: lacks {json.dumps(text, ensure_ascii=False)}")
            for text in sorted(strings.keys() - expected):
                problems.append(f"{path}: holds {json.dumps(text, ensure_ascii=False)}, which the code no longer "
                                f"translates here")
            for section, entries in doc.items():
                for text, value in entries.items():
                    if code == "ko" and text in expected:
                        for m in EITHER_PARTICLE.finditer(value):
                            if not CHOSEN_PARTICLE.search(value[:m.start()]):
                                problems.append(f"{path}: {json.dumps(value, ensure_ascii=False)} writes the particle "
                                                f"{m.group(0)} both ways where no placeholder before it chooses one; "
                                                f"write the one the word takes")
                    if code == "ru" and text in expected and PREPOSITION_BEFORE_PATH.search(value):
                        problems.append(f"{path}: {json.dumps(value, ensure_ascii=False)} puts a preposition before "
                                        f"a path of names; write it in quotes after a noun (в разделе «…»)")
                    if code == "ru" and text in expected and governed_name(text, value, counted):
                        problems.append(f"{path}: {json.dumps(value, ensure_ascii=False)} puts a name where it must "
                                        f"be declined ({governed_name(text, value, counted)}); word it so that the name "
                                        f"stays in the nominative")
                    if code == "ru" and text in expected and HEDGED_GENDER.search(value):
                        problems.append(f"{path}: {json.dumps(value, ensure_ascii=False)} hedges the gender; word it "
                                        f"so that no form is hedged")
                    if text in expected and placeholders(text) and EITHER_NUMBER.search(value):
                        problems.append(f"{path}: {json.dumps(value, ensure_ascii=False)} writes a count for every "
                                        f"number at once; word it for any number, or choose it by the count")
            if kind == "base":
                for other, one in sorted(pairs_other.items()):
                    if other not in expected or other not in strings:
                        continue
                    for form in REQUIRED_FORMS.get(code, ()):
                        served = form == "one" and "%@" in strings.get(one, "")
                        if not served and other not in doc.get("plural." + form, {}):
                            problems.append(f'{path}: "plural.{form}" lacks {json.dumps(other, ensure_ascii=False)}')
            for text, value in strings.items():
                if text in expected and not same_placeholders(text, value):
                    problems.append(f"{path}: the placeholders of {json.dumps(value, ensure_ascii=False)} "
                                    f"({' '.join(placeholders(value)) or 'none'}) differ from those of "
                                    f"{json.dumps(text, ensure_ascii=False)} ({' '.join(placeholders(text)) or 'none'})")
            for section, entries in doc.items():
                if section == "strings":
                    continue
                form = section[len("plural."):] if section.startswith("plural.") else None
                if form is None or form not in PLURAL_FORMS.get(code, set()):
                    problems.append(f'{path}: the section "{section}" is not a plural form of {code}')
                    continue
                for text, value in entries.items():
                    if text not in pairs_other or text not in expected:
                        problems.append(f'{path}: "{section}" holds {json.dumps(text, ensure_ascii=False)}, which '
                                        f"is not the other text of a count's pair here")
                    elif not same_placeholders(text, value):
                        problems.append(f'{path}: "{section}" {json.dumps(value, ensure_ascii=False)} has other '
                                        f"placeholders than {json.dumps(text, ensure_ascii=False)}")
    for r in rows:
        if not BRITISH_WORDING.search(r["text"]):
            continue
        for module in r["modules"]:
            doc, _ = read_table(os.path.join(root, TABLE_FOLDERS[module], "en-US.json"))
            american = (doc or {}).get("strings", {}).get(r["text"])
            if american is None or BRITISH_WORDING.search(american):
                problems.append(f"{TABLE_FOLDERS[module]}/en-US.json: {json.dumps(r['text'], ensure_ascii=False)} is "
                                f"British wording; American English needs its own")
    return problems + section_problems(rows, root) + wording_problems(root, base_tables)


def sample(scan, root, count, seed):
    """A random choice of texts a language, with their translations, for review."""
    import random

    rows = scan.table()
    out = []
    for code in LANGUAGES:
        merged = {}
        for module, folder in TABLE_FOLDERS.items():
            path = os.path.join(root, folder, code + ".json")
            if os.path.exists(path):
                doc, error = read_table(path)
                if doc:
                    merged.update({k: v for k, v in doc.get("strings", {}).items()})
        if not merged:
            continue
        texts = sorted(r["text"] for r in rows if r["text"] in merged)
        chosen = random.Random(f"{seed}:{code}").sample(texts, min(count, len(texts)))
        out.append(f"### {code}\n")
        for text in chosen:
            out.append(f"- {json.dumps(text, ensure_ascii=False)} → {json.dumps(merged[text], ensure_ascii=False)}")
        out.append("")
    return "\n".join(out)


def read_keys(folder):
    """The numbered texts already handed to translators: every *.json list of the folder."""
    listed = {}
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.endswith(".json") and name != "plurals.json":
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                for entry in json.load(f):
                    listed[entry["text"]] = entry
    return listed


def write_keys(scan, folder):
    """Numbers the texts for translators: all.json the first time, then the texts found since in
    more.json (ids never change). plurals.json pairs the texts chosen by a count."""
    os.makedirs(folder, exist_ok=True)
    listed = read_keys(folder)
    if os.path.exists(os.path.join(folder, "more.json")):
        with open(os.path.join(folder, "more.json"), encoding="utf-8") as f:
            more = json.load(f)
    else:
        more = []
    next_id = max((e["id"] for e in listed.values()), default=0) + 1
    fresh = []
    for row in scan.table():
        if row["text"] in listed:
            continue
        fresh.append({"id": next_id, "text": row["text"], "modules": row["modules"], "where": row["where"][:3],
                      "placeholders": placeholders(row["text"])})
        next_id += 1
    target = "all.json" if not listed else "more.json"
    rows = fresh if target == "all.json" else more + fresh
    if fresh:
        with open(os.path.join(folder, target), "w", encoding="utf-8") as f:
            json.dump(rows, f, ensure_ascii=False, indent=1)
            f.write("\n")
    listed = read_keys(folder)
    pairs = []
    for (one, other), where in sorted(scan.pairs.items(), key=lambda p: listed[p[0][1]]["id"]):
        pairs.append({"one": listed[one]["id"], "other": listed[other]["id"], "oneText": one, "otherText": other,
                      "where": where})
    with open(os.path.join(folder, "plurals.json"), "w", encoding="utf-8") as f:
        json.dump(pairs, f, ensure_ascii=False, indent=1)
        f.write("\n")
    return target, len(fresh)


SELF_TEST_SOURCE = r'''
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Bounds.hpp"
namespace {
std::string text(std::string_view english) { return htmlEscape(tr(english)); }
const char* const missing = "Not found, %@.";
}
std::string f(int n, bool b) {
    // tr("a comment is no text")
    std::string s = tr("Joined " "pieces") + tr("Line\nbreak and \"quotes\"") + tr(R"(raw "text")");
    s += tr(u8"caf\u00e9") + tr(b ? "Yes" : "No") + text("Wrapped") + tr(missing, {s});
    s += VevuvezLocalisation::plural(n, "%@ book", "%@ books") + tr("%@ of %%", {s}) + tr("Dear {firstName},");
    s += tr("section|Loans") + tr("Loans") + tr("Set it in Settings › Loans.");
    return s + tr(n == 1 ? "%@ card" : "%@ cards", {n});
}
std::string h(int n) { return n == 1 ? tr("1 page left") : tr("%@ pages left", {n}); }
struct Other { static void check(std::string_view text, std::string_view label); };
namespace lib {
void g(const std::string& s) {
    bounds::check(s, "Qualified");
    lib::bounds::check(s, "Fully qualified");
    Other::check(s, "Another class's");
    other::bounds::check(s, "Another namespace's");
}
}
'''

# A wrapper in a namespace, defined out of line after an unnamed namespace.
SELF_TEST_BOUNDS = (
    ("Bounds.hpp", "namespace lib::bounds { const std::string& check(std::string_view text, std::string_view label); }\n"),
    ("Bounds.cpp", '#include "VevuvezKit/Core/Bounds.hpp"\nnamespace lib {\nnamespace { int helper() { return 0; } }\n'
                   "const std::string& bounds::check(std::string_view text, std::string_view label) {\n"
                   "    throw tr(std::string(label));\n}\n}\n"),
)

SELF_TEST_TEXTS = ["Joined pieces", 'Line\nbreak and "quotes"', 'raw "text"', "café", "Yes", "No", "Wrapped",
                   "Not found, %@.", "%@ book", "%@ books", "%@ of %%", "%@ card", "%@ cards", "Dear {firstName},",
                   "Qualified", "Fully qualified", "section|Loans", "Loans", "Set it in Settings › Loans.",
                   "1 page left", "%@ pages left"]


def self_test():
    """The scan finds each kind of text, and the check catches each fault of a table."""
    import tempfile

    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "VevuvezKit", "Core"))
        os.makedirs(os.path.join(root, TABLE_FOLDERS["core"]))
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), "w", encoding="utf-8") as f:
            f.write(SELF_TEST_SOURCE)
        for name, source in SELF_TEST_BOUNDS:
            with open(os.path.join(root, "VevuvezKit", "Core", name), "w", encoding="utf-8") as f:
                f.write(source)

        def scanned():
            load_indirect(root)
            scan = Scan(root)
            scan.run()
            return scan

        scan = scanned()
        found = sorted(scan.texts)
        if found != sorted(SELF_TEST_TEXTS):
            failures.append(f"the scan found {found}")
        if ("%@ card", "%@ cards") not in scan.pairs or ("%@ book", "%@ books") not in scan.pairs:
            failures.append(f"the count's pairs found are {sorted(scan.pairs)}")

        # A count chosen outside the plural call, and one beside its word in no pair at all.
        if not any("Example.cpp:16: a text chosen by a count outside" in p for p in check_tables(scan, root, [])):
            failures.append(f"a count chosen outside the plural call passed: {check_tables(scan, root, [])}")
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), encoding="utf-8") as f:
            source = f.read()
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), "w", encoding="utf-8") as f:
            f.write(source.replace('n == 1 ? tr("1 page left") : tr("%@ pages left", {n})',
                                   'VevuvezLocalisation::plural(n, "1 page left", "%@ pages left")'))
        if check_tables(scanned(), root, []):
            failures.append(f"the plural call: {check_tables(scanned(), root, [])}")
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), "a", encoding="utf-8") as f:
            f.write('std::string k(int n) { return tr("%@ days left", {n}); }\n')
        if not any('"%@ days left" writes a count beside a word' in p for p in check_tables(scanned(), root, [])):
            failures.append("a count beside its word outside any pair passed")
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), "a", encoding="utf-8") as f:
            f.write('std::string m(int n) { return tr("%@ missing", {std::to_string(n)}) + tr("%@ of %@ in", {number(n), '
                    'number(n)}) + tr("%@ MB", {number(n)}) + tr("%@ missing", {title}); }\n')
        problems = [p for p in check_tables(scanned(), root, []) if "agrees with it" in p]
        if len(problems) != 1 or '"%@ missing"' not in problems[0]:
            failures.append(f"a count filled in beside a word that agrees with it: {problems}")
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), "w", encoding="utf-8") as f:
            f.write(source.replace('n == 1 ? tr("1 page left") : tr("%@ pages left", {n})',
                                   'VevuvezLocalisation::plural(n, "1 page left", "%@ pages left")'))
        scan = scanned()

        good = {t: "⟦" + t + "⟧" for t in SELF_TEST_TEXTS}
        good.update({"section|Loans": "Ausleihe", "Loans": "Ausleihen", "Set it in Settings › Loans.": "In › Ausleihe."})
        russian_forms = {
            "plural.few": {"%@ books": "%@ книги", "%@ cards": "%@ карты", "%@ pages left": "осталось %@ страницы"},
            "plural.many": {"%@ books": "%@ книг", "%@ cards": "%@ карт", "%@ pages left": "осталось %@ страниц"},
            "plural.one": {"%@ pages left": "осталась %@ страница"},
        }
        cases = [
            ("a whole table", {"strings": good}, None),
            ("a lacking text", {"strings": {k: v for k, v in good.items() if k != "Wrapped"}}, 'lacks "Wrapped"'),
            ("a text no longer used", {"strings": {**good, "Gone": "Weg"}}, 'holds "Gone"'),
            ("a lost placeholder", {"strings": {**good, "Not found, %@.": "Nicht gefunden."}}, "placeholders"),
            ("a lost percent sign", {"strings": {**good, "%@ of %%": "%@ von"}}, "placeholders"),
            ("a placeholder changed", {"strings": {**good, "%@ card": "%d Karte"}}, "placeholders"),
            ("a value named by its number", {"strings": {**good, "%@ of %%": "%1$@ von %%"}}, None),
            ("a number past the values", {"strings": {**good, "%@ of %%": "%2$@ von %%"}}, "placeholders"),
            ("a fill-in translated", {"strings": {**good, "Dear {firstName},": "Liebe(r) {Vorname},"}}, "placeholders"),
            ("a plural form of ru", {"strings": good, **russian_forms}, None),
            ("a hedged gender in ru", {"strings": {**good, "Wrapped": "Ты прочитал(а)"}}, "hedges the gender"),
            ("a preposition before a path in ru", {"strings": {**good, "Wrapped": "Включите в Настройки › Выдача."}},
             "preposition before"),
            ("a name after a preposition in ru", {"strings": {**good, "Not found, %@.": "Нет у %@."}},
             "must be declined"),
            ("a name after a verb in ru", {"strings": {**good, "Dear {firstName},": "Помогите, пожалуйста, {firstName}"}},
             "must be declined"),
            ("a name kept nominative in ru", {"strings": {**good, "Not found, %@.": "Ждёт: %@.",
                                                          "Dear {firstName},": "{firstName}: помогите вернуть"},
                                              **russian_forms}, None),
            ("a count after a preposition in ru", {"strings": {**good, "%@ books": "У %@ учеников."},
                                                   **russian_forms}, None),
            ("a quoted path in ru", {"strings": {**good, "Wrapped": "Включите в разделе «Настройки › Выдача»."},
                                     **russian_forms}, None),
            ("a particle both ways in ko", {"strings": {**good, "Wrapped": "(%@)와(과) 책을(를)"}}, "both ways"),
            ("a particle chosen in ko", {"strings": {**good, "Not found, %@.": "“%@”을(를) 찾을 수 없습니다."}}, None),
            ("a count's form ru lacks", {"strings": good, "plural.few": {"%@ books": "%@ книги", "%@ cards": "%@ карты"},
                                         "plural.many": {"%@ books": "%@ книг"}}, '"plural.many" lacks "%@ cards"'),
            ("a count for every number at once", {"strings": {**good, "%@ cards": "%@ carte(s)"}}, "every number"),
            ("a count with both words", {"strings": {**good, "%@ books": "%@ Buch/Bücher"}}, "every number"),
            ("a plural form German lacks", {"strings": good, "plural.few": {"%@ books": "x %@"}},
             "not a plural form of de"),
            ("a plural form of no pair", {"strings": good, "plural.many": {"Yes": "Да"}}, "other text"),
            ("a section named otherwise", {"strings": {**good, "Set it in Settings › Loans.": "In › Ausleihen."}},
             'doesn\'t name the section "Loans"'),
            ("a section named in quotes", {"strings": {**good, "Set it in Settings › Loans.": "Im Bereich «Einstellungen "
                                                                                            "› Ausleihe»."}}, None),
            ("another name in quotes",
             {"strings": {**good, "Set it in Settings › Loans.": "Im Bereich «Einstellungen › Ausleihen»."}},
             'doesn\'t name the section "Loans"'),
            ("a section of the wrong form", {"strings": good, "other": {"a": 1}}, "not an object of texts"),
        ]
        for name, table, expected in cases:
            code = "ko" if " ko" in name else "ru" if "ru" in name or "no pair" in name else "de"
            path = os.path.join(root, TABLE_FOLDERS["core"], code + ".json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(table, f, ensure_ascii=False)
            problems = check_tables(scanned(), root, required=[])
            os.remove(path)
            if expected is None and problems:
                failures.append(f"{name}: {problems}")
            elif expected is not None and not any(expected in p for p in problems):
                failures.append(f"{name}: expected a problem with {expected!r}, got {problems}")
        # The reader's wording: a text as the reader wrote it, and wording refused anywhere.
        os.makedirs(os.path.join(root, "tools"), exist_ok=True)
        with open(os.path.join(root, "tools", "translation-wording.json"), "w", encoding="utf-8") as f:
            json.dump({"reads": {"de": {"Wrapped": "Eingepackt"}},
                       "refuses": {"de": [{"pattern": "Vevuvez verwenden", "say": "Mit Vevuvez loslegen"}]}}, f)
        for name, table, expected in [
            ("the reader's text", {"strings": {**good, "Wrapped": "Eingepackt"}}, None),
            ("another text than the reader's", {"strings": {**good, "Wrapped": "Verpackt"}}, 'a reader writes "Eingepackt"'),
            ("refused wording", {"strings": {**good, "Wrapped": "Eingepackt", "Yes": "Vevuvez verwenden"}},
             "wording a reader marks"),
            ("a reader's text no table holds", None, "no de table translates"),
        ]:
            path = os.path.join(root, TABLE_FOLDERS["core"], "de.json")
            if table is not None:
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(table, f, ensure_ascii=False)
            problems = check_tables(scanned(), root, required=[])
            if table is not None:
                os.remove(path)
            if expected is None and problems:
                failures.append(f"{name}: {problems}")
            elif expected is not None and not any(expected in p for p in problems):
                failures.append(f"{name}: expected a problem with {expected!r}, got {problems}")
        os.remove(os.path.join(root, "tools", "translation-wording.json"))
        # British wording needs its American overlay.
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), "a", encoding="utf-8") as f:
            f.write('std::string p() { return tr("Tick the box for pupils"); }\n')
        if not any("British wording" in p for p in check_tables(scanned(), root, required=[])):
            failures.append("British wording without an American overlay passed")
        with open(os.path.join(root, TABLE_FOLDERS["core"], "en-US.json"), "w", encoding="utf-8") as f:
            json.dump({"strings": {"Tick the box for pupils": "Check the box for students"}}, f)
        if any("British wording" in p for p in check_tables(scanned(), root, required=[])):
            failures.append("British wording with its American overlay failed")
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), "w", encoding="utf-8") as f:
            f.write(source.replace('n == 1 ? tr("1 page left") : tr("%@ pages left", {n})',
                                   'VevuvezLocalisation::plural(n, "1 page left", "%@ pages left")'))
        # An overlay may hold only what differs.
        with open(os.path.join(root, TABLE_FOLDERS["core"], "en-US.json"), "w", encoding="utf-8") as f:
            json.dump({"strings": {"Wrapped": "Wrapped up"}}, f)
        if check_tables(scanned(), root, required=[]):
            failures.append(f"an overlay of one text: {check_tables(scanned(), root, required=[])}")
        if not any("ko.json: missing" in p for p in check_tables(scanned(), root, required=["ko"])):
            failures.append("a language without a table passed")
        # A value the scan can't follow is a problem until a rule names its texts.
        with open(os.path.join(root, "VevuvezKit", "Core", "Example.cpp"), "a", encoding="utf-8") as f:
            f.write("std::string g(const Thing& t) { return tr(t.name); }\n")
        if not any("t . name" in p for p in check_tables(scanned(), root, required=[])):
            failures.append("a call with a value the scan can't follow passed")
    for f in failures:
        print("FAIL:", f)
    print("self-test:", "failed" if failures else "passed")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--unresolved", action="store_true")
    ap.add_argument("--write-keys", metavar="DIR", help="number the texts for translators in DIR")
    ap.add_argument("--check", action="store_true", help="compare every table with the texts the code passes")
    ap.add_argument("--sample", type=int, metavar="N", help="print N random texts a language with translations")
    ap.add_argument("--seed", default="0")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    load_indirect(args.root)
    scan = Scan(args.root)
    scan.run()
    if args.unresolved:
        for path, line, name, arg in scan.unresolved:
            print(f"{path}:{line}: {name}({arg})")
        return 1 if scan.unresolved else 0
    if args.check:
        problems = check_tables(scan, args.root)
        for p in problems:
            print(p)
        if problems:
            print(f"{len(problems)} problems in the translation tables", file=sys.stderr)
        return 1 if problems else 0
    if args.sample:
        print(sample(scan, args.root, args.sample, args.seed))
        return 0
    if args.write_keys:
        target, count = write_keys(scan, args.write_keys)
        print(f"{count} texts written to {os.path.join(args.write_keys, target)}")
        return 0
    rows = scan.table()
    if args.json:
        json.dump(rows, sys.stdout, ensure_ascii=False, indent=1)
        print()
    else:
        for r in rows:
            print(",".join(r["modules"]), json.dumps(r["text"], ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
