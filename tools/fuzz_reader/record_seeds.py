#!/usr/bin/env python3
"""Records the reader's stream for real files, as the fuzz target replays it: the answer to the
catalog request, then to a request for each table in catalog order.

    record_seeds.py READER OUTDIR FILE...    (READER: build/bin/quillwort-mdbreader)
"""
import os
import struct
import subprocess
import sys


def frames(data):
    i = 0
    while i + 5 <= len(data):
        kind, size = data[i], struct.unpack('<I', data[i + 1:i + 5])[0]
        yield chr(kind), data[i + 5:i + 5 + size]
        i += 5 + size


def catalog_names(stream):
    for kind, payload in frames(stream):
        if kind == 'K':
            count, at, names = struct.unpack('<I', payload[:4])[0], 4, []
            for _ in range(count):
                n = struct.unpack('<I', payload[at:at + 4])[0]
                names.append(payload[at + 4:at + 4 + n])
                at += 4 + n + 8
                columns = struct.unpack('<H', payload[at:at + 2])[0]
                at += 2
                for _ in range(columns):
                    n = struct.unpack('<I', payload[at:at + 4])[0]
                    at += 4 + n + 1 + 1 + 4
            return names
    return []


def main():
    reader, outdir, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(outdir, exist_ok=True)
    for path in files:
        first = subprocess.run([reader, path], input=b'CQ', capture_output=True).stdout
        request = b'C' + b''.join(b'T' + struct.pack('<I', len(n)) + n for n in catalog_names(first)) + b'Q'
        stream = subprocess.run([reader, path], input=request, capture_output=True).stdout
        name = os.path.splitext(os.path.basename(path))[0]
        with open(os.path.join(outdir, name + '.stream'), 'wb') as out:
            out.write(stream)


if __name__ == '__main__':
    main()
