#!/usr/bin/env python3
"""Fails when an include runs against the module order.

A module may include only the modules above it in the order below; Qt stays inside platform/,
and Boost.Beast and Asio inside the web server's HTTP layer (and the benchmarks' bare floor
server, which measures Beast itself). Prints each offending include and exits 1.
"""
import os
import re
import sys

ORDER = ["platform", "OstrinLocalisation", "shared-readers", "VevuvezKit", "shared-ui",
         "VevuvezWebServer", "Vevuvez", "bench", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
QT = re.compile(r"^(Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*$|qpa/)")
BEAST = re.compile(r"^boost/(beast|asio)")


def offences(root):
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs
                   if not (rel_folder == "." and (d.startswith("build") or d.startswith(".")))
                   and d != "node_modules"]
        for name in files:
            if not name.endswith((".cpp", ".hpp", ".h", ".cc")):
                continue
            path = os.path.normpath(os.path.join(rel_folder, name))
            module = path.split(os.sep)[0]
            if module not in ORDER:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    top = target.split("/")[0]
                    where = f"{path}:{number}: {target}"
                    if top in ORDER and ORDER.index(top) > ORDER.index(module):
                        yield f"{where} ({module} may not include {top}, which comes after it)"
                    if QT.match(target) and module != "platform":
                        yield f"{where} (Qt outside platform/)"
                    if BEAST.match(target) and not (path.startswith("VevuvezWebServer/HTTP/")
                                                    or path.startswith("bench/web/")):
                        yield f"{where} (Beast or Asio outside VevuvezWebServer/HTTP/)"


def self_test():
    """The checker's own cases, on a small tree made for the run."""
    import tempfile
    cases = {
        "VevuvezKit/Up.cpp": ('#include "VevuvezWebServer/Core/AppState.hpp"', True),
        "VevuvezKit/Down.cpp": ('#include "shared-readers/TextFile.hpp"', False),
        "shared-ui/Widget.cpp": ("#include <QWidget>", True),
        "platform/ui/Window.cpp": ("#include <QtWidgets/QWidget>", False),
        "VevuvezKit/Net.hpp": ("#include <boost/asio.hpp>", True),
        "VevuvezWebServer/Pages/Page.cpp": ("#include <boost/beast/http.hpp>", True),
        "VevuvezWebServer/HTTP/Server.cpp": ("#include <boost/beast/http.hpp>", False),
        "VevuvezWebServer/tests/T.cpp": ('#include "Vevuvez/App.hpp"', True),
        "build/Generated.cpp": ('#include "Vevuvez/App.hpp"', False),
    }
    with tempfile.TemporaryDirectory() as root:
        for path, (line, _) in cases.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(line + "\n")
        found = {o.split(":")[0] for o in offences(root)}
    wrong = [p for p, (_, bad) in cases.items() if (p in found) != bad]
    for p in wrong:
        print(f"self-test: {p} judged wrongly")
    return 1 if wrong else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = list(offences(os.path.abspath(root)))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the module order")
        return 1
    print("module order kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
