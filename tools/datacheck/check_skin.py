#!/usr/bin/env python3
"""Checks built skin files against their manifests: every manifest image is a record of the
file with the manifest's size and bytes per pixel, and the file holds nothing else."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from skinfile import SkinError, read_manifest, read_skin  # noqa: E402


def compare(label, manifest_rows, records):
    errors = []
    by_id = {}
    for rid, bpp, w, h, _ in records:
        if rid in by_id:
            errors.append(f'{label}: id {rid} stored twice')
        by_id[rid] = (bpp, w, h)
    for row in manifest_rows:
        got = by_id.pop(row['id'], None)
        want = (row['bpp'], row['width'], row['height'])
        if got is None:
            errors.append(f'{label}: id {row["id"]} missing')
        elif got != want:
            errors.append(f'{label}: id {row["id"]} is {got[1]}x{got[2]} at {got[0]} bytes, manifest says '
                          f'{want[1]}x{want[2]} at {want[0]}')
    for rid in sorted(by_id):
        errors.append(f'{label}: id {rid} is not in the manifest')
    return errors


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--manifest', required=True)
    ap.add_argument('--skn', required=True)
    ap.add_argument('--bars')
    ap.add_argument('--bars-dir')
    a = ap.parse_args()
    errors = []
    try:
        _, records = read_skin(a.skn)
        errors += compare(os.path.basename(a.skn), read_manifest(a.manifest), records)
        if a.bars:
            rows = read_manifest(a.bars, bars=True)
            for name in sorted({r['file'] for r in rows}):
                _, recs = read_skin(os.path.join(a.bars_dir, name))
                errors += compare(name, [r for r in rows if r['file'] == name], recs)
                errors += [f'{name}: id {r[0]} has {r[1]} bytes per pixel; the bars read only 4'
                           for r in recs if r[1] != 4]
    except (SkinError, OSError, ValueError) as e:
        errors.append(str(e))
    for e in errors:
        print('ERROR:', e)
    print(f'{0 if errors else 1} passed, {1 if errors else 0} failed')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
