#!/usr/bin/env python3
"""Checks that every image id the program's code asks the skin for is in the skin manifest.

The code names skin ids in one of these forms, which this check finds (N a decimal literal):
  GetTexture(N)  GetImage(N)  ReloadTextureFromSkin(N, ...)  ReloadTextureFromBuff(N, ...)
  ReloadTextureFromImageData(N, ...)
  a constant named kSkin<Name> = N        (ids kept in tables, parameter blocks and lists)
Ids that pages add at run time are listed in the manifest header and are allowed too.

--expect-missing ID,ID turns the check around for its own test: it passes only when exactly
those ids are reported missing."""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from skinfile import read_manifest, runtime_ids  # noqa: E402

PATTERNS = [
    re.compile(r'\b(?:GetTexture|GetImage)\s*\(\s*(\d+)\s*\)'),
    re.compile(r'\bReloadTextureFrom(?:Skin|Buff|ImageData)\s*\(\s*(\d+)\s*,'),
    re.compile(r'\bkSkin\w*\s*=\s*(\d+)\b'),
]
# Tests build their own small skins; only the program's code must match the default skin.
SKIP_DIRS = {'build', '.git', 'fixtures', 'third_party', 'tests', 'testing', 'bench'}


def scan(roots):
    uses = []
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith('build')]
            for fn in filenames:
                if not fn.endswith(('.cpp', '.h', '.hpp', '.cc')):
                    continue
                path = os.path.join(dirpath, fn)
                for n, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
                    for pat in PATTERNS:
                        for m in pat.finditer(line):
                            uses.append((int(m.group(1)), path, n))
    return uses


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--manifest', required=True)
    ap.add_argument('--expect-missing', help='comma-separated ids')
    ap.add_argument('roots', nargs='+')
    a = ap.parse_args()
    known = {r['id'] for r in read_manifest(a.manifest)} | runtime_ids(a.manifest)
    uses = scan(a.roots)
    missing = [(i, p, n) for i, p, n in uses if i not in known]
    if a.expect_missing is not None:
        got = sorted({i for i, _, _ in missing})
        want = sorted({int(x) for x in a.expect_missing.split(',')})
        ok = got == want
        print(f'reported missing {got}, expected {want}')
    else:
        for i, p, n in missing:
            print(f'ERROR: {p}:{n}: skin id {i} is not in {a.manifest}')
        ok = not missing
        print(f'{len(uses)} skin id uses checked')
    print(f'{1 if ok else 0} passed, {0 if ok else 1} failed')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
