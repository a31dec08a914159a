#!/usr/bin/env bash
# Lists every `co_return x;` that QCoro turns into a move from a non-const
# lvalue (its return_value(U &&) takes U = T&), leaving x empty. Each hit must
# become `co_return copyOf(x);` (src/compat/copy_of.h) when x outlives the
# coroutine, or `co_return std::move(x);` when it does not. Needs clang-query
# (Debian clang-tools); takes minutes, so scripts/test.sh does not run it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="${KIVO_AUDIT_DIR:-$ROOT/build/audit}"
DB="$BUILD/clang-db"
mkdir -p "$BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_BUILD_TESTS=OFF \
  -DKIVO_DEBUG_INFO=none -DKIVO_UNITY_BUILD=OFF >"$BUILD/coreturn-cmake.log" 2>&1 ||
  { cat "$BUILD/coreturn-cmake.log"; exit 1; }
# Generated headers the sources include.
mapfile -t generated < <(ninja -C "$BUILD" -t targets all | cut -d: -f1 | grep -E '^src/l10n/gen/.*\.h$' || true)
[ ${#generated[@]} -eq 0 ] || ninja -C "$BUILD" "${generated[@]}" >/dev/null

# A clang-ready copy of the GCC compile database: no GCC-only flags, and the
# precompiled-header prefix included as a plain header (clang would reject GCC's .gch).
python3 - "$BUILD" "$DB" "$ROOT" <<'EOF' >"$BUILD/coreturn-files.txt"
import hashlib, json, os, shutil, sys
build, db, root = (os.path.realpath(p) for p in sys.argv[1:])
os.makedirs(os.path.join(db, "pch"), exist_ok=True)
entries = []
for e in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.realpath(e["file"])
    if not any(path.startswith(os.path.join(root, d) + os.sep) for d in ("src", "torrent_engine")):
        continue
    args, out, i = e["command"].split(), ["clang++"], 1
    while i < len(args):
        if args[i] in ("-fcoroutines", "-Winvalid-pch") or args[i].startswith("-gz"):
            i += 1
        elif args[i] == "-include" and args[i + 1].endswith("cmake_pch.hxx"):
            copy = os.path.join(db, "pch", hashlib.sha1(args[i + 1].encode()).hexdigest()[:12] + ".hxx")
            shutil.copyfile(args[i + 1], copy)
            out += ["-include", copy]
            i += 2
        else:
            out.append(args[i])
            i += 1
    e["command"] = " ".join(out)
    entries.append(e)
json.dump(entries, open(os.path.join(db, "compile_commands.json"), "w"))
print("\n".join(sorted({e["file"] for e in entries if "co_" in open(e["file"], errors="replace").read()})))
EOF

# The promise's return_value chosen takes a non-const lvalue reference; moving
# a builtin, pointer or enum is a copy, so those are left out.
cat >"$DB/coreturn.query" <<'EOF'
set output diag
match coreturnStmt(has(cxxMemberCallExpr(callee(cxxMethodDecl(hasName("return_value"), hasParameter(0, hasType(hasCanonicalType(lValueReferenceType(pointee(unless(anyOf(isConstQualified(), qualType(builtinType()), qualType(pointerType()), qualType(enumType()))))))))))))).bind("moves")
EOF
xargs -P "${KIVO_AUDIT_JOBS:-8}" -n 4 clang-query -p "$DB" --extra-arg=-w -f "$DB/coreturn.query" \
  <"$BUILD/coreturn-files.txt" 2>/dev/null | grep -A1 '"moves" binds here' | grep -v '^--' | paste - - |
  sed -e 's/: note: "moves" binds here//' -e "s|^$ROOT/||" | sort -u >"$BUILD/coreturn-hits.txt" || true
if [ -s "$BUILD/coreturn-hits.txt" ]; then
  cat "$BUILD/coreturn-hits.txt"
  echo "co_return moves from these lvalues: use copyOf(...) or std::move(...)" >&2
  exit 1
fi
echo "no co_return moves from an lvalue"
