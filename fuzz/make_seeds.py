#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus (fuzz/corpus/<target>/) in the input
layout that FuzzInput reads: little-endian, with a selector byte before every
integer or float (0xFF and four bytes for a plain value, or a small index into
the edge values). Run it again after a change of layout."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))

EDGE_INT = {-2**31: 0, -2**31 + 1: 1, -65536: 2, -301: 3, -1: 4, 0: 5, 1: 6, 150: 7, 255: 8, 256: 9,
            299: 10, 300: 11, 301: 12, 65536: 13, 2**31 - 2: 14, 2**31 - 1: 15}
EDGE_FLOAT = {"nan": 0, "-nan": 1, "inf": 2, "-inf": 3}


def integer(v):
    if v in EDGE_INT:
        return bytes([EDGE_INT[v]])
    return b"\xff" + struct.pack("<i", v)


def real(v):
    if isinstance(v, str):
        return bytes([EDGE_FLOAT[v]])
    return b"\xff" + struct.pack("<f", v)


def word(v):
    return struct.pack("<I", v)


def geometry(w, h, padding):
    return integer(w) + integer(h) + bytes([padding])


def gradient_pixels(count):
    return bytes((i * 37 + (i >> 2) * 11) & 0xFF for i in range(count))


def engine_seeds():
    run = lambda w, h, pad, b, c, f, state, pixels: (
        b"\x00" + geometry(w, h, pad) + integer(b) + integer(c) + integer(f) + word(state) + pixels)
    yield "run-defaults-8x6", run(8, 6, 0, 0, 150, 150, 1, gradient_pixels(8 * 6 * 4))
    yield "run-boost-max-padded", run(11, 7, 12, 300, 100, 200, 0x12345678, gradient_pixels(200))
    yield "run-black", run(5, 5, 4, 300, 150, 150, 7, bytes(4))
    yield "run-white", run(9, 3, 0, 300, 100, 200, 99, b"\xff" * 4)
    yield "run-settings-extreme", run(6, 4, 3, 2**31 - 1, -2**31, 301, 0xFFFFFFFF, gradient_pixels(64))
    yield "run-one-column", run(1, 10, 0, 300, 150, 150, 1, b"\x64\x64\x64\x00")
    yield "run-one-row", run(13, 1, 0, 150, 0, 300, 1, gradient_pixels(52))
    yield "run-empty", run(0, 5, 8, 0, 150, 150, 1, b"")
    yield "run-negative", run(-2**31, -1, 5, 0, 150, 150, 1, b"")
    yield "run-largest", run(64, 64, 16, 200, 300, 0, 5, gradient_pixels(4096))

    table = lambda s, m, hi, state: b"\x01" + real(s) + real(m) + real(hi) + word(state)
    yield "table-worked-example", table(0.0625, 0.375, 0.875, 1)
    yield "table-boost-zero", table(0.3, 0.5, 1.0, 1)
    yield "table-no-lower-range", table(0.6, 0.5, 1.0, 3)
    yield "table-flat-upper", table(0.4, 1.0, 1.0, 3)
    yield "table-all-shadow", table(1.0039216, 0.5, 1.0, 3)
    yield "table-not-finite", table("nan", "inf", "-inf", 3)

    def remap(w, h, pad, luma, gray, state, entries, pixels):
        if isinstance(entries, int):
            tab = b"\x00" + integer(entries)
        else:
            tab = b"\x01" + b"".join(integer(e) for e in entries)
        return b"\x02" + geometry(w, h, pad) + real(luma) + real(gray) + word(state) + tab + pixels
    yield "remap-identity", remap(8, 8, 0, 0.5, 0.5, 1, list(range(256)), gradient_pixels(256))
    yield "remap-steep", remap(7, 5, 4, 0.5, 0.5, 9, [-11 * (i % 3) + 2 * i for i in range(256)],
                               gradient_pixels(140))
    yield "remap-extreme-table", remap(6, 6, 1, 1.0, 0.0, 2, 2**31 - 1, gradient_pixels(99))
    yield "remap-most-negative", remap(6, 6, 1, 0.0, 1.0, 2, -2**31, bytes(8))
    yield "remap-wild-weights", remap(5, 9, 0, "nan", 3.0e9, 4, 255, gradient_pixels(180))
    # Simple gains: weight pair 3 (0.25, 0.75), entries i x 3 / 2 - 1, entry 0
    # of 0; wide enough for blocks of sixteen.
    yield "remap-simple-gains", (b"\x02" + geometry(40, 6, 0) + real(0.5) + real(0.5) + word(7) +
                                 bytes([2, 3, 2, 1, 0xFF, 1]) + gradient_pixels(240 * 4))

    # Requests: (kind, type, a, b, c, d, fill). Kind 0 is the whole frame and
    # kind 1 the centre rectangle, each moved by a, b and resized by c, d;
    # kind 2 is the rectangle (a, b, c, d) itself.
    def histogram(w, h, pad, requests, change, pixels):
        body = b"\x03" + geometry(w, h, pad) + bytes([len(requests)])
        for kind, kind_type, a, b, c, d, fill in requests:
            body += bytes([kind, kind_type & 0xFF]) + b"".join(integer(v) for v in (a, b, c, d)) + word(fill)
        return body + bytes([change]) + pixels
    module_requests = [(0, 0, 0, 0, 0, 0, 0), (1, 0, 0, 0, 0, 0, 0), (0, 1, 0, 0, 0, 0, 0), (1, 1, 0, 0, 0, 0, 0)]
    yield "histogram-module-requests", histogram(30, 21, 8, module_requests, 0xFF, gradient_pixels(400))
    # The whole frame and the centre, each with one side moved in or out by one.
    near = []
    for kind in (0, 1):
        for field in range(4):
            for step in (-1, 1):
                moves = [step if f == field else 0 for f in range(4)]
                near.append((kind, (kind + field + step) % 2, *moves, 0xFFFFFFF0 if field == 3 else 0))
    yield "histogram-near-centre", histogram(17, 13, 0, near, 0x5A, gradient_pixels(300))
    yield "histogram-any-rectangle", histogram(40, 9, 3, [
        (2, 2, -3, -2, 10, 5, 0), (2, 3, 5, 1, 2**31 - 1, 2**31 - 1, 0),
        (2, 4, -2**31, -2**31, 2**31 - 1, 65536, 0),
        (2, -1, 0, 0, 40, 9, 0), (2, 5, 0, 0, 40, 9, 0), (0, 2, 0, 0, 0, 0, 0), (1, 4, 0, 0, 0, 0, 0),
        (0, 1, 0, 0, 0, 0, 0)], 0x80, gradient_pixels(1500))
    yield "histogram-one-pixel", histogram(1, 1, 0, module_requests, 0x01, b"\x10\x80\xf0\x00")
    yield "histogram-thin", histogram(64, 2, 5, module_requests, 0xC0, gradient_pixels(520))
    yield "histogram-empty", histogram(0, 7, 4, module_requests + [(2, 0, 0, 0, 1, 1, 0)], 0xFF, b"")
    yield "histogram-negative", histogram(-1, -2**31, 2, module_requests, 0xFF, b"")


def script_seeds():
    def script(leftover, args, argc, length):
        body = bytes([leftover])
        for value in args:
            body += integer(1) + integer(value)
        return body + integer(argc) + integer(length)
    yield "defaults", script(0, (0, 150, 150), 3, 46)
    yield "ends", script(0xAB, (300, 0, 75), 3, 22)
    yield "extremes", script(0xFF, (-2**31, 2**31 - 1, -1), 3, 46)
    yield "no-room", script(0, (1, 2, 3), 3, 0)
    yield "room-for-terminator", script(0, (1, 2, 3), 3, 1)
    yield "cut-in-a-number", script(0, (-2**31, 150, 150), 3, 12)
    yield "negative-length", script(0, (0, 0, 0), 0, -1)


def cli_seeds():
    args = lambda *words: b"\0".join(w.encode() for w in words)
    yield "config-line", args("--config", "Config(0, 150, 150)", "in.mp4", "out.mp4")
    yield "raw-input", args("--config=Config(300,0,75);", "in.bgra", "--size", "1920x1080",
                            "--frame-rate", "30000/1001", "out.mp4")
    yield "shorthands", args("--boost", "-5", "--focus=2147483647", "--colour-weighting", "-2147483648",
                             "-q", "a.mp4", "b.mp4")
    yield "print-config", args("--print-config", "--config", " Config ( 1 , +2 , -3 ) ; ")
    yield "help", args("--help")
    yield "version", args("--version", "--quiet")
    yield "end-of-options", args("--preview", "p.png", "--", "-in.mp4", "out.mp4")
    yield "bad-config", args("--config", "Config(1, 2)", "a", "b")
    yield "bad-size", args("in.bgra", "out.mp4", "--size", "32769x0")
    yield "frame-rate", args("in.bgra", "out.mp4", "--size=2x2", "--frame-rate=29.97")


for target, seeds in (("engine", engine_seeds()), ("script", script_seeds()), ("cli", cli_seeds())):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, content in seeds:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
