#!/usr/bin/env python3
"""Do two folders of 5-men files hold the same values, however compressed?

Compares, file by file, the header (all but the compressed sizes and the
checksum), the symbol map and the CRC-32 of every decompressed block; with
--decode also the decompressed blocks themselves. The CRCs alone suffice
once `egbbverify --files` has checked each block against its CRC.

    egbb/same_values.py [--decode] OLD_FOLDER NEW_FOLDER [ENDING...]
"""
import glob
import lzma
import os
import struct
import sys

HEADER = struct.Struct("<8s8sQIIIIQIIQ")
FILTERS = [{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 16}]


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    (magic, name, size, nsym, sym_bytes, per_block, nblocks, _data_bytes, max_dtz, _res,
     _sum) = HEADER.unpack_from(data)
    if magic[:7] != b"QEGB5DZ":
        return None
    at = HEADER.size + 2 * nsym
    index = [struct.unpack_from("<QII", data, at + 16 * k) for k in range(nblocks)]
    return {
        "meta": (magic, name, size, sym_bytes, per_block, nblocks, max_dtz),
        "map": data[HEADER.size:at],
        "crc": [c for _, _, c in index],
        "index": index,
        "base": at + 16 * nblocks,
        "data": data,
    }


def block(f, k):
    off, size, _ = f["index"][k]
    start = f["base"] + off
    return lzma.decompress(f["data"][start:start + size], format=lzma.FORMAT_RAW, filters=FILTERS)


def main(argv):
    decode = "--decode" in argv
    args = [a for a in argv if a != "--decode"]
    if len(args) < 2:
        print(__doc__.strip().splitlines()[-1].strip())
        return 2
    old, new, names = args[0], args[1], args[2:]
    if not names:
        names = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(old, "*.qbb")))
    compared = differ = 0
    for name in names:
        a = read(os.path.join(old, name + ".qbb"))
        if a is None:
            continue  # a 3- or 4-men file
        path = os.path.join(new, name + ".qbb")
        if not os.path.exists(path):
            print(f"{name}: missing in {new}")
            differ += 1
            continue
        b = read(path)
        same = b is not None and a["meta"] == b["meta"] and a["map"] == b["map"] and a["crc"] == b["crc"]
        if same and decode:
            same = all(block(a, k) == block(b, k) for k in range(len(a["index"])))
        compared += 1
        if not same:
            print(f"{name}: values differ")
            differ += 1
    print(f"{compared} files compared, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
