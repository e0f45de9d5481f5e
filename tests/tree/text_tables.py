#!/usr/bin/env python3
"""The text tables are edited by hand and merged line by line: each must stay
one JSON object without a key written twice (the parser would silently keep
the last one), and both languages must hold the same keys."""
import argparse, json, os, sys, tempfile


def load(path):
    def pairs_hook(pairs):
        seen = set()
        for key, _ in pairs:
            if key in seen:
                raise ValueError(f"{path}: {key!r} is written twice")
            seen.add(key)
        return dict(pairs)
    with open(path, encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=pairs_hook)


def check(root):
    problems = []
    tables = {}
    for language in ("en", "ko"):
        path = os.path.join(root, "core", "resources", language, "Localizable.json")
        try:
            tables[language] = load(path)
        except (ValueError, json.JSONDecodeError) as error:
            problems.append(f"{path}: {error}")
    if len(tables) == 2:
        for key in sorted(set(tables["en"]) ^ set(tables["ko"])):
            problems.append(f"{key!r} is in only one of the tables")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        for language in ("en", "ko"):
            os.makedirs(os.path.join(root, "core", "resources", language))
        def write(language, text):
            with open(os.path.join(root, "core", "resources", language, "Localizable.json"), "w") as f:
                f.write(text)
        write("en", '{\n  "A": "A",\n  "A": "A"\n}\n')
        write("ko", '{\n  "A": "가"\n  "B": "나"\n}\n')
        problems = check(root)
        return any("twice" in p for p in problems) and any("Expecting" in p for p in problems)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test() else 1
    problems = check(args.root)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
