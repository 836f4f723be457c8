"""Runs every compile command of a compile_commands.json with -fsyntax-only, in parallel.

Usage: syntax-check.py COMPILE_COMMANDS JOBS [FOLDER...]. Prints each failing unit's diagnostics
and exits 1 when any failed; the object file, dependency file and code generation are dropped
from each command. With FOLDERs, only the units of targets in those folders (of the source tree,
as the build mirrors it) are checked.
"""

import json
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# Options whose next argument is the object or dependency file.
_WITH_FILE = {"-o", "-MF", "-MT", "-MQ"}
_DROPPED = {"-MD", "-MMD", "-c"}


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def in_folders(entry, folders):
    """Whether the unit's object file is built under one of the folders."""
    args = arguments(entry)
    if "-o" not in args:
        return False
    output = args[args.index("-o") + 1]
    return output.split("/", 1)[0] in folders


def syntax_only(entry):
    args = arguments(entry)
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in _WITH_FILE:
            skip = True
            continue
        if arg in _DROPPED:
            continue
        out.append(arg)
    return out + ["-fsyntax-only"]


def check(entry):
    result = subprocess.run(syntax_only(entry), cwd=entry["directory"], capture_output=True,
                            text=True)
    return entry["file"], result.returncode, result.stdout + result.stderr


def main():
    with open(sys.argv[1]) as f:
        entries = json.load(f)
    jobs = max(1, int(sys.argv[2]))
    folders = set(sys.argv[3:])
    if folders:
        entries = [e for e in entries if in_folders(e, folders)]
    if not entries:
        sys.stderr.write(f"check-thread-safety: no units in {' '.join(sorted(folders))}\n")
        return 1
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, code, output in pool.map(check, entries):
            if code != 0:
                failed += 1
                sys.stderr.write(f"== {name}\n{output}")
    if failed:
        sys.stderr.write(f"check-thread-safety: {failed} of {len(entries)} units failed\n")
        return 1
    print(f"checked {len(entries)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
