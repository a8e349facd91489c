#!/usr/bin/env python3
"""Writes every module's translation tables from the translators' files.

    translations-merge.py [--keys DIR] [--out DIR] [--root REPO]
    translations-merge.py --pseudo BIN

The translators translate numbered texts: DIR/all.json and DIR/more.json list them
({"id", "text", ...}); OUT/<code>.json maps each id (a string) to its translation and
OUT/<code>.plurals.json maps the id of a count's "other" text to its extra plural forms
({"few": "...", "many": "...", "one": "..."}). The tables are written to each module's
Resources/Localization/<code>.json, holding the texts the code translates in that module today
(tools/translatable-texts.py finds them): "strings", and "plural.<form>" keyed by the English
text for other counts. An entry already in a table stays unless the translators' files replace
it. Translations whose placeholders differ from the English text's are left out and listed.

--pseudo BIN writes stand-in tables ("⟦de⟧ " and the English text) for every language into the
build's resource folders below BIN, to try the languages before the real tables exist; nothing
in the repository changes.
"""

import argparse
import importlib.util
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("translatable_texts", os.path.join(HERE, "translatable-texts.py"))
texts = importlib.util.module_from_spec(spec)
spec.loader.exec_module(texts)

# Each table's folder in the build, below the executables' folder.
BUNDLES = {
    "localisation": "OstrinLocalisation_OstrinLocalisation.resources",
    "core": "VevuvezKit_VevuvezKit.resources",
    "web": "VevuvezWeb_VevuvezWebServer.resources",
    "desktop": "Vevuvez_Vevuvez.resources",
}


def scan(root):
    texts.load_indirect(root)
    s = texts.Scan(root)
    s.run()
    return s


def read_json(path, default):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def write_table(path, table):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(table, f, ensure_ascii=False, indent=1, sort_keys=False)
        f.write("\n")


def pseudo(scanned, bin_dir):
    rows = scanned.table()
    others = {other for (_, other) in scanned.pairs}
    for module, bundle in BUNDLES.items():
        mine = [r["text"] for r in rows if module in r["modules"]]
        if not mine:
            continue
        folder = os.path.join(bin_dir, bundle, "Resources", "Localization")
        for code in texts.LANGUAGES:
            table = {"strings": {t: f"⟦{code}⟧ {t}" for t in mine}}
            for form in sorted(texts.PLURAL_FORMS.get(code, ())):
                table[f"plural.{form}"] = {t: f"⟦{code}:{form}⟧ {t}" for t in mine if t in others}
            write_table(os.path.join(folder, code + ".json"), table)
    print(f"stand-in tables for {len(texts.LANGUAGES)} languages written below {bin_dir}")
    return 0


def translators_files(out_dir, code):
    """The translations of one language: <code>.json and any <code>.part<N>.json, and the plural
    forms of <code>.plurals.json (and parts), later files winning."""
    given, plurals = None, {}
    names = sorted(os.listdir(out_dir)) if os.path.isdir(out_dir) else []
    for name in names:
        stem = name[: -len(".json")] if name.endswith(".json") else None
        if stem is None:
            continue
        for kind in ("", ".plurals"):
            if stem == code + kind or (stem.startswith(code + kind + ".part") and stem[len(code + kind) + 5 :].isdigit()):
                data = read_json(os.path.join(out_dir, name), {})
                if kind:
                    for key, forms in data.items():
                        plurals.setdefault(key, {}).update(forms)
                else:
                    given = {**(given or {}), **data}
    return given, plurals


def merge(scanned, root, keys_dir, out_dir):
    by_id = {}
    for name in ("all.json", "more.json"):
        for entry in read_json(os.path.join(keys_dir, name), []):
            by_id[str(entry["id"])] = entry["text"]
    rows = scanned.table()
    others = {other for (_, other) in scanned.pairs}
    problems = []
    written = 0
    for code in texts.LANGUAGES:
        given, plurals = translators_files(out_dir, code)
        if given is None:
            problems.append(f"{code}: no {code}.json in {out_dir}")
            continue
        translated = {}
        for key, value in given.items():
            if key not in by_id:
                problems.append(f"{code}: id {key} is not a listed text")
                continue
            english = by_id[key]
            if not isinstance(value, str):
                problems.append(f"{code}: id {key} is not a text")
            elif not texts.same_placeholders(english, value):
                problems.append(f"{code}: id {key} {json.dumps(value, ensure_ascii=False)} has other placeholders "
                                f"than {json.dumps(english, ensure_ascii=False)}")
            else:
                translated[english] = value
        forms = {}
        allowed = texts.PLURAL_FORMS.get(code, set())
        for key, entry in plurals.items():
            english = by_id.get(key)
            if english is None or english not in others:
                problems.append(f"{code}.plurals: id {key} is not the other text of a count's pair")
                continue
            for form, value in entry.items():
                if form not in allowed:
                    problems.append(f"{code}.plurals: id {key}: {code} has no form {form!r}")
                elif not texts.same_placeholders(english, value):
                    problems.append(f"{code}.plurals: id {key} {form} has other placeholders than the English")
                else:
                    forms.setdefault(form, {})[english] = value
        for module, folder in texts.TABLE_FOLDERS.items():
            mine = [r["text"] for r in rows if module in r["modules"]]
            if not mine:
                continue
            path = os.path.join(root, folder, code + ".json")
            old = read_json(path, {})
            strings = {}
            for text in mine:
                value = translated.get(text, old.get("strings", {}).get(text))
                if value is None:
                    problems.append(f"{code}: no translation of {json.dumps(text, ensure_ascii=False)} ({module})")
                else:
                    strings[text] = value
            table = {"strings": strings}
            for form in sorted(allowed):
                section = f"plural.{form}"
                entries = {}
                for text in mine:
                    if text not in others:
                        continue
                    value = forms.get(form, {}).get(text, old.get(section, {}).get(text))
                    if value is not None:
                        entries[text] = value
                if entries:
                    table[section] = entries
            write_table(path, table)
            written += 1
    for p in problems:
        print(p)
    print(f"{written} tables written; {len(problems)} problems")
    return 1 if problems else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=os.path.dirname(HERE))
    ap.add_argument("--keys", default="/work/i18n/keys")
    ap.add_argument("--out", default="/work/i18n/out")
    ap.add_argument("--pseudo", metavar="BIN", help="write stand-in tables into the build's folders below BIN")
    args = ap.parse_args()
    scanned = scan(args.root)
    if args.pseudo:
        return pseudo(scanned, args.pseudo)
    return merge(scanned, args.root, args.keys, args.out)


if __name__ == "__main__":
    sys.exit(main())
