#!/usr/bin/env python3
"""Runs clang-format over the tracked C++ files in dry-run mode: any file that
the repository's .clang-format would change fails the check.

    format.py CLANG_FORMAT [--root DIR]   check the tracked files
    format.py CLANG_FORMAT --self-test    check that a mis-formatted line is caught

The expected output is clang-format 14's (Debian 12); other versions format
some constructs differently.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE_PATTERNS = ["*.cpp", "*.hpp", "*.h", "*.c", "*.cc"]


def tracked_sources(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", *SOURCE_PATTERNS],
                         check=True, capture_output=True).stdout.decode()
    return [f for f in out.split("\0") if f and os.path.exists(os.path.join(root, f))]


def dry_run(clang_format, root, files):
    failed = False
    for start in range(0, len(files), 200):
        batch = files[start:start + 200]
        result = subprocess.run([clang_format, "--dry-run", "-Werror", *batch], cwd=root)
        failed |= result.returncode != 0
    return not failed


def self_test(clang_format, root):
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(os.path.join(root, ".clang-format"), scratch)
        good = "int answer() {\n    return 42;\n}\n"
        bad = "int answer(){ return   42 ; }\n"
        for name, text in (("good.cpp", good), ("bad.cpp", bad)):
            with open(os.path.join(scratch, name), "w") as f:
                f.write(text)
        good_passes = dry_run(clang_format, scratch, ["good.cpp"])
        bad_fails = not dry_run(clang_format, scratch, ["bad.cpp"])
    if not good_passes:
        print("a well-formatted file was refused")
    if not bad_fails:
        print("a mis-formatted line was not caught")
    return 0 if good_passes and bad_fails else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("clang_format")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if args.self_test:
        return self_test(args.clang_format, root)
    files = tracked_sources(root)
    if not files:
        print("no tracked C++ files found (is this a git checkout?)")
        return 1
    return 0 if dry_run(args.clang_format, root, files) else 1


if __name__ == "__main__":
    sys.exit(main())
