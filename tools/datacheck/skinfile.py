"""Reader of .skn skin files: a 72-byte header (reserved, UTF-16LE name of 32 units, record
count) followed by records {id, bytes per pixel, width, height, pixels}, all little-endian."""
import struct


class SkinError(Exception):
    pass


def read_skin(path):
    """Returns (name, [(id, bpp, width, height, pixel bytes)]); raises SkinError on a bad file."""
    data = open(path, 'rb').read()
    if len(data) < 72:
        raise SkinError(f'{path}: {len(data)} bytes, shorter than the 72-byte header')
    name = data[4:68].decode('utf-16-le').split('\0')[0]
    (count,) = struct.unpack_from('<i', data, 68)
    records, pos = [], 72
    for i in range(max(count, 0)):
        if pos + 16 > len(data):
            raise SkinError(f'{path}: record {i} header runs past the end')
        rid, bpp, w, h = struct.unpack_from('<4I', data, pos)
        size = w * h * bpp
        if bpp not in (2, 3, 4):
            raise SkinError(f'{path}: record {i} (id {rid}) has {bpp} bytes per pixel')
        if pos + 16 + size > len(data):
            raise SkinError(f'{path}: record {i} (id {rid}) pixels run past the end')
        records.append((rid, bpp, w, h, data[pos + 16:pos + 16 + size]))
        pos += 16 + size
    if pos != len(data):
        raise SkinError(f'{path}: {len(data) - pos} bytes after the last record')
    return name, records


def read_manifest(path, bars=False):
    """Rows of a skin manifest as dicts; bar manifests carry the file name first."""
    rows = []
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        line = line.rstrip('\r\n')
        if not line or line.startswith('#'):
            continue
        f = line.split('\t')
        off = 1 if bars else 0
        if len(f) != 7 + off:
            raise SkinError(f'{path}:{n}: expected {7 + off} fields, found {len(f)}')
        rows.append({'file': f[0] if bars else None, 'id': int(f[off]), 'width': int(f[off + 1]),
                     'height': int(f[off + 2]), 'bpp': int(f[off + 3]), 'role': f[off + 4],
                     'look': f[off + 5], 'shows': f[off + 6], 'line': n})
    return rows


def runtime_ids(path):
    """Ids the manifest header names as added by pages at run time."""
    for line in open(path, encoding='utf-8'):
        if line.startswith('# Ids a page adds at run time'):
            return {int(x) for x in line.split(':', 1)[1].split()}
    return set()
