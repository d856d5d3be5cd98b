#!/usr/bin/env python3
"""Writes the keyboard's pinyin tables, TXT 202 (syllables) and TXT 204 (phrase continuations).

Source: the Rime "pinyin_simp" dictionary of Debian's rime-data-pinyin-simp package (Apache-2.0,
derived from the Android Pinyin IME): lines "text<TAB>pinyin syllables<TAB>weight".

TXT 202: UTF-16LE with a byte-order mark, CR LF lines "SYLLABLE syllable characters": every
GB 2312 hanzi under each of its readings, most frequent first; syllables in alphabetical order.
A hanzi the dictionary has no reading for gets ICU's Han-Latin reading (uconv) when available.
TXT 204: the same text form, lines "character continuations" with the continuations separated by
commas: the endings (1 to 5 characters) of the dictionary's words of 2 to 6 GB 2312 hanzi that
begin with the character, most frequent first, the list kept within --max-list characters.

The output is committed as resources/bin/TXT/202.txt and 204.txt; regenerate with
    apt-get install rime-data-pinyin-simp
    tools/pinyindict/pinyindict.py
"""
import argparse
import os
import shutil
import subprocess
import sys
import unicodedata

DEFAULT_DICT = "/usr/share/rime-data/pinyin_simp.dict.yaml"
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "bin", "TXT"))

MAX_PINYIN = 15      # field limits of the tables' reader
MAX_CANDIDATES = 255
MAX_CONTINUATION = 15


def gb2312_hanzi():
    """The 6763 hanzi of GB 2312 (rows 0xB0-0xF7), in code order."""
    out = []
    for hi in range(0xB0, 0xF8):
        for lo in range(0xA1, 0xFF):
            try:
                ch = bytes([hi, lo]).decode("gb2312")
            except UnicodeDecodeError:
                continue
            out.append(ch)
    return out


def read_dict(path):
    """(text, syllables, weight, order) of every entry."""
    entries = []
    in_body = False
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f):
            line = line.rstrip("\n")
            if not in_body:
                in_body = line == "..."
                continue
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) < 2:
                continue
            weight = int(parts[2]) if len(parts) > 2 and parts[2].strip().isdigit() else 0
            entries.append((parts[0], parts[1].split(), weight, n))
    return entries


def icu_readings(chars):
    """Toneless Han-Latin readings of chars through ICU's uconv, or {} without it."""
    if not chars or not shutil.which("uconv"):
        return {}
    text = "\n".join(chars) + "\n"
    r = subprocess.run(["uconv", "-x", "Han-Latin; Latin-ASCII; Lower"], input=text.encode("utf-8"),
                       capture_output=True, check=False)
    if r.returncode != 0:
        return {}
    out = {}
    for ch, reading in zip(chars, r.stdout.decode("utf-8").split("\n")):
        reading = reading.strip()
        if reading.isascii() and reading.isalpha():
            out[ch] = reading.replace("v", "u")
    return out


def write_table(path, lines):
    data = "\ufeff" + "".join(l + "\r\n" for l in lines)
    with open(path, "wb") as f:
        f.write(data.encode("utf-16-le"))
    return len(data.encode("utf-16-le"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--dict", default=DEFAULT_DICT, help="pinyin_simp.dict.yaml (default: %(default)s)")
    ap.add_argument("--out", default=DEFAULT_OUT, help="output folder of 202.txt and 204.txt")
    ap.add_argument("--max-list", type=int, default=100,
                    help="most characters of one continuation list, commas included (default: %(default)s)")
    args = ap.parse_args()
    if not os.path.exists(args.dict):
        sys.exit(f"pinyindict: {args.dict} not found (apt-get install rime-data-pinyin-simp)")

    hanzi = gb2312_hanzi()
    gb = set(hanzi)
    entries = read_dict(args.dict)

    # Syllables: (weight desc, file order) per reading.
    by_syllable = {}
    seen = set()
    for text, syl, weight, order in entries:
        if len(text) == 1 and len(syl) == 1 and text in gb and syl[0].isalpha():
            key = (text, syl[0])
            if key in seen:
                continue
            seen.add(key)
            by_syllable.setdefault(syl[0], []).append((-weight, order, text))
    covered = {t for t, _ in seen}
    missing = [c for c in hanzi if c not in covered]
    from_icu = icu_readings(missing)
    for i, ch in enumerate(missing):
        if ch in from_icu:
            by_syllable.setdefault(from_icu[ch], []).append((1, i, ch))
    lines202 = []
    longest = 0
    for syl in sorted(by_syllable):
        if len(syl) > MAX_PINYIN:
            continue
        chars = "".join(t for _, _, t in sorted(by_syllable[syl]))[:MAX_CANDIDATES]
        longest = max(longest, len(chars))
        lines202.append(f"{syl.upper()} {syl} {chars}")

    # Continuations: endings of words that begin with each character.
    by_first = {}
    for text, syl, weight, order in entries:
        if 2 <= len(text) <= 6 and all(c in gb for c in text):
            by_first.setdefault(text[0], []).append((-weight, order, text[1:]))
    first_order = [c for c in hanzi if c in by_first]
    lines204 = []
    longest_list = 0
    for ch in first_order:
        picked, used, length = [], set(), 0
        for _, _, ending in sorted(by_first[ch]):
            if ending in used or len(ending) > MAX_CONTINUATION:
                continue
            extra = len(ending) + (1 if picked else 0)
            if length + extra > args.max_list:
                break
            picked.append(ending)
            used.add(ending)
            length += extra
        if picked:
            longest_list = max(longest_list, length)
            lines204.append(f"{ch} {','.join(picked)}")

    os.makedirs(args.out, exist_ok=True)
    n202 = write_table(os.path.join(args.out, "202.txt"), lines202)
    n204 = write_table(os.path.join(args.out, "204.txt"), lines204)
    print(f"202.txt: {len(lines202)} syllables, {n202} bytes, longest {longest} characters, "
          f"{len(missing)} hanzi without a dictionary reading ({len(from_icu)} from ICU)")
    print(f"204.txt: {len(lines204)} characters, {n204} bytes, longest list {longest_list} characters")


if __name__ == "__main__":
    main()
