#!/usr/bin/env python3
"""The internal-name check finds the clashes of a unity batch and only those."""
import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "..", "..", "scripts", "check_internal_names.py")
data = os.path.join(here, "data", "internal_names")
run = subprocess.run([sys.executable, script, "--sources", os.path.join(data, "first.cpp"),
                      os.path.join(data, "second.cpp")], capture_output=True, text=True)
names = set(re.findall(r"^  sources: ([\w:]+) is defined in", run.stdout, re.M))
expected = {"kivo::kTag", "kivo::kLimits", "kivo::Row", "kivo::label", "kivo::kDouble", "kivo::blank"}
if run.returncode != 1 or names != expected:
    print(run.stdout, run.stderr)
    print(f"exit {run.returncode}; clashes {sorted(names)}, expected {sorted(expected)}")
    sys.exit(1)

alone = subprocess.run([sys.executable, script, "--sources", os.path.join(data, "first.cpp")],
                       capture_output=True, text=True)
if alone.returncode != 0:
    print(alone.stdout, alone.stderr)
    sys.exit(1)
print("the check names every clash of the two files and none of the allowed pairs")
