#!/usr/bin/env python3
"""Checks the string tables: resources/strings/languages.txt names one UTF-8 file per language
index (0 and 2 to 17); every file holds exactly the text ids of the English table, each text
with the same format conversions in the same order as the English one, only the escapes
\\r \\n \\t \\\\, and ids 1 and 2 (window title and class) unchanged."""
import argparse
import os
import re
import sys

CONVERSION = re.compile(r'%%|%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:h|l|ll|I64)?([diouxXcCsSfeEgGp])')
SAME_EVERYWHERE = (1, 2)
INDEXES = [0] + list(range(2, 18))


def conversions(text):
    return [m.group(0) for m in CONVERSION.finditer(text) if m.group(0) != '%%']


def read_table(path, errors):
    table = {}
    try:
        raw = open(path, 'rb').read().decode('utf-8')
    except (OSError, UnicodeDecodeError) as e:
        errors.append(f'{path}: {e}')
        return table
    for n, line in enumerate(raw.split('\n'), 1):
        line = line.rstrip('\r')
        if not line or line.startswith('#'):
            continue
        if '\t' not in line:
            errors.append(f'{path}:{n}: no tab between id and text')
            continue
        key, text = line.split('\t', 1)
        if not key.isdigit():
            errors.append(f'{path}:{n}: id "{key}" is not a number')
            continue
        if int(key) in table:
            errors.append(f'{path}:{n}: id {key} twice')
        bad = re.findall(r'\\(.)', text.replace('\\\\', ''))
        if any(c not in 'rnt' for c in bad):
            errors.append(f'{path}:{n}: unknown escape in "{text}"')
        if not text.strip():
            errors.append(f'{path}:{n}: id {key} has an empty text')
        table[int(key)] = text
    return table


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('dir')
    ap.add_argument('--expect', nargs='*', help='pass only when exactly these errors (substrings) occur')
    a = ap.parse_args()
    errors = []
    langs = {}
    for n, line in enumerate(open(os.path.join(a.dir, 'languages.txt'), encoding='utf-8'), 1):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        idx, name = line.split('\t')
        langs[int(idx)] = name
    if sorted(langs) != INDEXES:
        errors.append(f'languages.txt lists indexes {sorted(langs)}, expected {INDEXES}')
    tables = {i: read_table(os.path.join(a.dir, f), errors) for i, f in langs.items()}
    en = tables.get(0, {})
    for i, t in sorted(tables.items()):
        name = langs[i]
        for key in sorted(set(en) - set(t)):
            errors.append(f'{name}: id {key} missing')
        for key in sorted(set(t) - set(en)):
            errors.append(f'{name}: id {key} is not in the English table')
        for key in sorted(set(en) & set(t)):
            if conversions(t[key]) != conversions(en[key]):
                errors.append(f'{name}: id {key} has conversions {conversions(t[key])}, English has {conversions(en[key])}')
            if key in SAME_EVERYWHERE and t[key] != en[key]:
                errors.append(f'{name}: id {key} must stay "{en[key]}"')
    for e in errors:
        print('ERROR:', e)
    print(f'{len(en)} text ids in {len(tables)} languages')
    if a.expect is not None:
        found = all(any(x in e for e in errors) for x in a.expect)
        ok = found and len(errors) == len(a.expect)
    else:
        ok = not errors
    print(f'{1 if ok else 0} passed, {0 if ok else 1} failed')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
