#!/usr/bin/env python3
"""Fails when the docs name a command, setting, variable or path that doesn't exist.

  tools/check-docs.py SOURCE_DIR BIN_DIR     checks README.md, bench/README.md and ARCHITECTURE.md
  tools/check-docs.py --self-test            the checker's own cases

What is checked, and against what:
- `./run.sh …`: its first word and its --options against the patterns run.sh itself takes (and,
  since it hands them over when it serves, the server's options).
- `VevuvezWeb …`: its command and --options against what `VevuvezWeb --help` prints.
- The server's settings: the README's settings table (header "setting | default | …") must hold
  every setting `VevuvezWeb show-config` lists, each with the default it shows; a `"name": value`
  anywhere must name one of them.
- Variables (README.md's upper-case names in backticks): each must be read by the code outside
  its tests (or by a script), or be one the system's own programs read.
- Paths into the repository (and `build/bin/<program>`): each must exist, or be a program the
  build makes.
- Every command `VevuvezWeb --help` prints has its row in README.md, with the options it takes.
- The exit statuses README.md says (STATUS_CLAIMS): each said there in its words, and given by the
  real program for the arguments that show it, in a folder of its own.
- bench/README.md: every bench script and benchmark program is named there.
Prints each problem and exits 1.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

CODE_SPAN = re.compile(r"`([^`\n]+)`")
LINK = re.compile(r"\]\(([^)#\s]+)\)")
VARIABLE = re.compile(r"^\$?\{?([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+|LANG|LANGUAGE|PUBLIC|TMPDIR|HOME|PATH)\}?$")
SETTING_VALUE = re.compile(r'^"(\w+)":\s*\S')
# Read by the C library or by curl, not by this code.
SYSTEM_VARIABLES = {"TMPDIR", "HOME", "PATH", "CURL_CA_BUNDLE"}
SKIPPED_DIRS = {".git", "node_modules", ".cache"}
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".sh", ".py", ".mjs", ".js", ".cmake", ".txt")
# (the README's words, VevuvezWeb's arguments, the status they give, what it prints, if anything).
STATUS_CLAIMS = [
    ("0 for success", ["show-config"], 0, None),
    ("1 for a failure (an unknown user name", ["set-password", "nosuch"], 1,
     "There is no staff account called \u201cnosuch\u201d."),
    ("a settings file that doesn't read", ["show-config", "--config", "nosuch.json"], 1, "Settings problem: "),
    ("2\nfor wrong arguments (`--help`", ["--help"], 2, "Usage: VevuvezWeb"),
    ("`-h`", ["-h"], 2, "Usage: VevuvezWeb"),
    ("a `--config` naming no file", ["--config"], 2, "Usage: VevuvezWeb"),
    ("a `--config` naming no file", ["show-config", "--config"], 2, "Usage: VevuvezWeb"),
    ("any other word", ["serve"], 2, "Usage: VevuvezWeb"),
    ("another role word or a word more is refused", ["add-staff", "bob", "Bob", "boss"], 2, "Usage: VevuvezWeb"),
    ("another role word or a word more is refused", ["add-staff", "bob", "Bob", "librarian", "more"], 2,
     "Usage: VevuvezWeb"),
]
SCRIPT_SUFFIXES = (".sh", ".py", ".mjs", ".js")


class Facts:
    """What the docs are checked against, gathered from the tree and the built programs."""

    def __init__(self, run_modes, run_options, server_help, settings, variable_read, path_exists,
                 bench_scripts, bench_programs, program_built):
        self.run_modes = run_modes          # first words run.sh takes
        self.run_options = run_options      # --options run.sh takes
        self.server_help = server_help      # the text of VevuvezWeb --help
        self.settings = settings            # setting name -> default, as show-config prints them
        self.variable_read = variable_read  # name -> whether something reads it
        self.path_exists = path_exists      # repository path (may hold *) -> bool
        self.bench_scripts = bench_scripts  # bench/*.sh
        self.bench_programs = bench_programs  # vv_… program -> bench scripts that run it
        self.program_built = program_built  # name -> whether the build makes build/bin/<name>


def words(span):
    return [w.strip("[](),;") for w in span.split()]


def commands(text):
    """Code spans and the lines of fenced blocks, each with its line number."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.strip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            yield number, line.split("#")[0].strip()
        else:
            for span in CODE_SPAN.findall(line):
                yield number, span.strip()


def check_run_sh(span, facts):
    w = words(span)[1:]
    if not w:
        return []
    problems = []
    first = w[0]
    if re.fullmatch(r"[a-z][a-z-]*", first) and first not in facts.run_modes:
        problems.append(f"run.sh takes no command \"{first}\"")
    for option in w:
        if option.startswith("--") and re.fullmatch(r"--[a-z][a-z-]*", option) and \
                option not in facts.run_options and option not in facts.server_help:
            problems.append(f"run.sh takes no option {option}")
    return problems


def check_server(span, facts):
    w = words(span)[1:]
    problems = []
    if w and re.fullmatch(r"[a-z][a-z-]*", w[0]) and not re.search(rf"VevuvezWeb {re.escape(w[0])}\b",
                                                                    facts.server_help):
        problems.append(f"VevuvezWeb --help names no command \"{w[0]}\"")
    for option in w:
        if re.fullmatch(r"--[a-z][a-z-]*", option) and option not in facts.server_help:
            problems.append(f"VevuvezWeb --help names no option {option}")
    return problems


def repository_path(token):
    token = token.rstrip(".,:;)")
    if token.startswith("./"):
        token = token[2:]
    if "/" not in token or re.search(r"[<>…{}$~=\"']", token) or "://" in token:
        return None
    return token


def check_path(token, facts, tops):
    path = repository_path(token)
    if path is None:
        return []
    top = path.split("/")[0]
    if top == "build" and path.startswith("build/bin/") and path.count("/") == 2:
        name = path.split("/")[2]
        return [] if facts.program_built(name) else [f"the build makes no program {path}"]
    if top not in tops:
        return []
    return [] if facts.path_exists(path) else [f"no such path {path}"]


def settings_table(text):
    """The rows of the table whose header starts "| setting | default |": (line, name, default)."""
    rows, inside = [], False
    for number, line in enumerate(text.splitlines(), 1):
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if cells is None:
            inside = False
            continue
        if [c.lower() for c in cells[:2]] == ["setting", "default"]:
            inside = True
            continue
        if inside and not set(cells[0]) <= set("-: "):
            name = CODE_SPAN.findall(cells[0])
            default = CODE_SPAN.findall(cells[1]) if len(cells) > 1 else []
            rows.append((number, name[0].strip('"') if name else cells[0],
                         default[0].strip('"') if default else None))
    return rows


def check_readme(text, facts, tops, name="README.md"):
    problems = []

    def say(number, what):
        problems.append(f"{name}:{number}: {what}")

    for number, span in commands(text):
        if span.startswith("./run.sh"):
            for p in check_run_sh(span, facts):
                say(number, p)
        if re.match(r"(build/bin/)?VevuvezWeb\b", span):
            for p in check_server(span, facts):
                say(number, p)
        m = SETTING_VALUE.match(span)
        if m and m.group(1) not in facts.settings:
            say(number, f"the server has no setting \"{m.group(1)}\"")
        v = VARIABLE.match(span)
        if v and not facts.variable_read(v.group(1)):
            say(number, f"nothing reads the variable {v.group(1)}")
        for token in span.split():
            for p in check_path(token, facts, tops):
                say(number, p)
    for number, line in enumerate(text.splitlines(), 1):
        for target in LINK.findall(line):
            if "://" not in target and not facts.path_exists(target):
                say(number, f"the link's target {target} doesn't exist")

    rows = settings_table(text)
    if rows:
        named = set()
        for number, setting, default in rows:
            named.add(setting)
            if setting not in facts.settings:
                say(number, f"the server has no setting \"{setting}\"")
            elif default is not None and default != facts.settings[setting]:
                say(number, f"\"{setting}\" defaults to {facts.settings[setting]}, not {default}")
        for setting in facts.settings:
            if setting not in named:
                problems.append(f"{name}: the settings table lacks \"{setting}\" (show-config lists it)")
    return problems


def check_server_commands(text, facts):
    """Every command the server's usage names has a row here holding the options it takes."""
    problems = []
    spans = [span for _, span in commands(text) if re.match(r"(build/bin/)?VevuvezWeb\b", span)]
    for line in facts.server_help.splitlines():
        m = re.search(r"VevuvezWeb ([a-z][a-z-]*)(.*)", line)
        if not m:
            continue
        named = [span for span in spans if re.match(rf"(build/bin/)?VevuvezWeb {re.escape(m.group(1))}\b", span)]
        if not named:
            problems.append(f"README.md: no row for \"VevuvezWeb {m.group(1)}\" (its usage names it)")
            continue
        for option in re.findall(r"--[a-z][a-z-]*", m.group(2)):
            if not any(option in span for span in named):
                problems.append(f"README.md: \"VevuvezWeb {m.group(1)}\" is shown without its {option}")
    return problems


def check_statuses(text, run):
    """`run(arguments)` gives (status, output) of the real program."""
    problems = []
    flat = " ".join(text.split())
    for words, arguments, status, printed in STATUS_CLAIMS:
        if " ".join(words.split()) not in flat:
            problems.append(f"README.md no longer says \"{words}\" (the status of VevuvezWeb {' '.join(arguments)})")
            continue
        got, output = run(arguments)
        if got != status:
            problems.append(f"VevuvezWeb {' '.join(arguments)} ends with {got}; README.md says {status}")
        elif printed and printed not in output:
            problems.append(f"VevuvezWeb {' '.join(arguments)} doesn't print \"{printed}\": {output.strip()[:200]}")
    return problems


def run_server(bin_dir):
    """The real VevuvezWeb, each run in an empty home and folder of its own."""
    server = os.path.join(bin_dir, "VevuvezWeb")

    def run(arguments):
        with tempfile.TemporaryDirectory() as home:
            env = {k: v for k, v in os.environ.items() if not k.startswith("VEVUVEZ_")}
            env.update(XDG_DATA_HOME=home, XDG_CONFIG_HOME=home, HOME=home)
            done = subprocess.run([server, *arguments], capture_output=True, text=True, cwd=home, env=env,
                                  stdin=subprocess.DEVNULL, timeout=120)
            return done.returncode, done.stdout + done.stderr
    return run


def check_bench_readme(text, facts, tops):
    problems = check_readme(text, facts, tops, "bench/README.md")
    named_scripts = set()
    for script in facts.bench_scripts:
        if script in text or script.removeprefix("bench/") in text:
            named_scripts.add(script)
        else:
            problems.append(f"bench/README.md: no row for {script}")
    for program, runners in facts.bench_programs.items():
        if program not in text and not (set(runners) & named_scripts):
            problems.append(f"bench/README.md: no row runs {program}")
    return problems


def check_paths_only(text, facts, tops, name):
    problems = []
    for number, span in commands(text):
        for token in span.split():
            for p in check_path(token, facts, tops):
                problems.append(f"{name}:{number}: {p}")
    return problems


# ─── Gathering the facts ─────────────────────────────────────────────────────────────────────

def source_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not (rel == "." and d.startswith("build"))]
        for f in files:
            if f.endswith(SOURCE_SUFFIXES) or f == "run.sh":
                yield os.path.normpath(os.path.join(rel, f))


def gather(root, bin_dir):
    with open(os.path.join(root, "run.sh"), encoding="utf-8") as f:
        run_sh = f.read()
    patterns = re.findall(r"^\s*([-\w|]+)\)", run_sh, re.M)
    first_case = run_sh.split('case "${1:-}" in', 1)[1].split("esac", 1)[0]
    run_modes = {p for line in re.findall(r"^\s*([-\w|]+)\)", first_case, re.M) for p in line.split("|")}
    run_options = {p for line in patterns for p in line.split("|") if p.startswith("--")}

    server = os.path.join(bin_dir, "VevuvezWeb")
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEVUVEZ_")}
        env.update(XDG_DATA_HOME=home, XDG_CONFIG_HOME=home, HOME=home)
        help_run = subprocess.run([server, "--help"], capture_output=True, text=True, cwd=home, env=env)
        shown = subprocess.run([server, "show-config"], capture_output=True, text=True, cwd=home, env=env)
    if shown.returncode != 0 or "VevuvezWeb" not in help_run.stdout:
        sys.exit(f"{server} didn't answer --help and show-config:\n{help_run.stdout}{shown.stdout}{shown.stderr}")
    settings = {}
    # The first line names the settings file; the settings follow, one a line.
    for line in shown.stdout.splitlines()[1:]:
        m = re.fullmatch(r"(\w+) +(.*)", line)
        if m:
            settings[m.group(1)] = m.group(2).strip()

    readers = {}
    for path in source_files(root):
        in_tests = "/tests/" in f"/{path}"
        if in_tests and not path.endswith(SCRIPT_SUFFIXES):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            readers[path] = f.read()

    def variable_read(name):
        if name in SYSTEM_VARIABLES:
            return True
        quoted = re.compile(rf"\"{name}\"|\$\{{?{name}\b|process\.env\.{name}\b|getenv\(['\"]{name}['\"]")
        return any(quoted.search(text) for text in readers.values())

    def path_exists(path):
        # A class is named by its header and source without their extension.
        full = os.path.join(root, path)
        return bool(glob.glob(full)) if "*" in path else os.path.exists(full) or bool(glob.glob(full + ".[ch]pp"))

    bench = os.path.join(root, "bench")
    bench_scripts = sorted(f"bench/{f}" for f in os.listdir(bench) if f.endswith(".sh"))
    script_text = {s: open(os.path.join(root, s), encoding="utf-8").read() for s in bench_scripts}
    programs = {}
    for pattern, prefix in (("*.cpp", "vv_bench_"), ("ui/*.cpp", "vv_bench_"), ("web/*.cpp", "vv_")):
        for src in glob.glob(os.path.join(bench, pattern)):
            stem = os.path.splitext(os.path.basename(src))[0]
            if stem != "LibraryGenerator":
                programs[prefix + stem] = [s for s, t in script_text.items() if prefix + stem in t or
                                           f"vv_bench_{stem}" in t]

    named_targets = set()
    for path in source_files(root):
        if os.path.basename(path) == "CMakeLists.txt":
            with open(os.path.join(root, path), encoding="utf-8") as f:
                named_targets |= set(re.findall(r"(?:add_executable\(|vv_tests\(TARGET )(\w+)", f.read()))

    def program_built(name):
        return os.path.exists(os.path.join(bin_dir, name)) or name in programs or name in named_targets

    return Facts(run_modes, run_options, help_run.stdout, settings, variable_read, path_exists,
                 bench_scripts, programs, program_built)


def tops_of(root):
    return {e for e in os.listdir(root) if e not in SKIPPED_DIRS and not e.startswith("build")}


def main(root, bin_dir):
    facts = gather(root, bin_dir)
    tops = tops_of(root)
    problems = []
    for name, check in (("README.md", check_readme), ("bench/README.md", check_bench_readme)):
        with open(os.path.join(root, name), encoding="utf-8") as f:
            problems += check(f.read(), facts, tops) if check is check_bench_readme else \
                check(f.read(), facts, tops, name)
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    problems += check_server_commands(readme, facts)
    problems += check_statuses(readme, run_server(bin_dir))
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
        problems += check_paths_only(f.read(), facts, tops, "ARCHITECTURE.md")
    for p in problems:
        print(p)
    if not problems:
        print(f"The docs name {len(facts.settings)} settings, and every command, variable and path they name "
              f"exists; {len(STATUS_CLAIMS)} exit statuses hold")
    return 1 if problems else 0


def self_test():
    facts = Facts(
        run_modes={"test", "build"}, run_options={"--sanitize", "--tsan"},
        server_help="Usage: VevuvezWeb [--config FILE]\n       VevuvezWeb init-config [FILE]\n"
                    "       VevuvezWeb api-check <server URL> <user name> [--write-test]\n",
        settings={"host": "127.0.0.1", "port": "8080"},
        variable_read=lambda n: n in {"VEVUVEZ_DB", "TMPDIR"},
        path_exists=lambda p: p in {"tools/bootstrap.sh", "bench/library.sh", "bench/README.md"},
        bench_scripts=["bench/library.sh"], bench_programs={"vv_bench_library": ["bench/library.sh"],
                                                            "vv_bench_pbkdf2": []},
        program_built=lambda n: n in {"VevuvezWeb", "Vevuvez", "vv_bench_library", "vv_bench_pbkdf2"})
    tops = {"tools", "bench", "VevuvezKit"}
    table = "| setting | default | what |\n|---|---|---|\n| `host` | `\"127.0.0.1\"` | x |\n| `port` | `8080` | x |\n"
    cases = [
        ("`./run.sh test --sanitize` and `./run.sh --config FILE` and `./run.sh build`\n" + table, False),
        ("```\n./run.sh serve   # runs\n```\n" + table, True),
        ("`./run.sh test --valgrind`\n" + table, True),
        ("`VevuvezWeb init-config [FILE]`, `build/bin/VevuvezWeb api-check URL USER --write-test`\n" + table, False),
        ("`VevuvezWeb add-admin NAME`\n" + table, True),
        ("`VevuvezWeb api-check URL USER --dry-run`\n" + table, True),
        ('`"host": "0.0.0.0"`\n' + table, False),
        ('`"hostname": "0.0.0.0"`\n' + table, True),
        (table.replace("`8080`", "`8000`"), True),
        (table.replace("| `port` | `8080` | x |\n", ""), True),
        (table + "| `tls` | `false` | x |\n", True),
        ("`VEVUVEZ_DB` and `TMPDIR`\n" + table, False),
        ("`VEVUVEZ_DATABASE`\n" + table, True),
        ("`tools/bootstrap.sh` and `VevuvezKit/Store/<Area>.cpp` and `build/bin/Vevuvez`\n" + table, False),
        ("`tools/setup.sh`\n" + table, True),
        ("`build/bin/VevuvezDesk`\n" + table, True),
        ("[the benchmarks](bench/README.md)\n" + table, False),
        ("[the benchmarks](bench/BENCHMARKS.md)\n" + table, True),
    ]
    failed = 0
    for text, faulty in cases:
        found = check_readme(text, facts, tops)
        if bool(found) != faulty:
            failed += 1
            print(f"FAIL: {text.splitlines()[0]!r}: expected {'a problem' if faulty else 'none'}, got {found}")
    bench_cases = [
        ("| `bench/library.sh` | x |\n| `build/bin/vv_bench_pbkdf2` | y |\n", False),
        ("| `build/bin/vv_bench_pbkdf2` | y |\n", True),
        ("| `bench/library.sh` | x |\n", True),
    ]
    for text, faulty in bench_cases:
        found = check_bench_readme(text, facts, tops)
        if bool(found) != faulty:
            failed += 1
            print(f"FAIL (bench): {text.splitlines()[0]!r}: expected {'a problem' if faulty else 'none'}, got {found}")
    command_cases = [
        ("`VevuvezWeb init-config [FILE]` and `VevuvezWeb api-check URL USER [--write-test]`", False),
        ("`VevuvezWeb init-config [FILE]` and `VevuvezWeb api-check URL USER`", True),
        ("`VevuvezWeb init-config [FILE]`", True),
    ]
    for text, faulty in command_cases:
        found = check_server_commands(text, facts)
        if bool(found) != faulty:
            failed += 1
            print(f"FAIL (commands): {text!r}: expected {'a problem' if faulty else 'none'}, got {found}")
    said = " ".join(words for words, _, _, _ in STATUS_CLAIMS)
    truth = {tuple(arguments): (status, printed or "") for _, arguments, status, printed in STATUS_CLAIMS}
    status_cases = [
        (said, lambda a: truth[tuple(a)], False),
        (said, lambda a: (0, truth[tuple(a)][1]) if a == ["--config"] else truth[tuple(a)], True),
        (said, lambda a: (truth[tuple(a)][0], "") if a == ["set-password", "nosuch"] else truth[tuple(a)], True),
        (said.replace("any other word", "any word"), lambda a: truth[tuple(a)], True),
    ]
    for text, run, faulty in status_cases:
        found = check_statuses(text, run)
        if bool(found) != faulty:
            failed += 1
            print(f"FAIL (statuses): expected {'a problem' if faulty else 'none'}, got {found}")
    total = len(cases) + len(bench_cases) + len(command_cases) + len(status_cases)
    print(f"{total - failed} of {total} cases hold")
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
