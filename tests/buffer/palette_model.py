#!/usr/bin/env python3
"""A second, independent model of palette building and nearest-colour mapping.

It is written from the description of the algorithms, not from the C++ code, and produces the
expected values that palette_model_test.cpp checks (palette bytes, colour count and a hash of
the index map per test image). Run it to print them:

    python3 tests/buffer/palette_model.py

The images come from the same small generator as in the C++ test.
"""


def code15(r, g, b):
    c = 0
    for bit in range(7, 2, -1):
        c = (c << 3) | (((r >> bit) & 1) << 2) | (((g >> bit) & 1) << 1) | ((b >> bit) & 1)
    return c


def colour_of(code):
    r = g = b = 0
    for k in range(4, -1, -1):
        t = (code >> (3 * k)) & 7
        r = (r << 1) | (t >> 2)
        g = (g << 1) | ((t >> 1) & 1)
        b = (b << 1) | (t & 1)
    return r << 3, g << 3, b << 3


def histogram(pixels):
    h = [0] * 32768
    for (r, g, b) in pixels:
        c = code15(r, g, b)
        if h[c] < 65535:
            h[c] += 1
    return h


def pad(pal, N):
    pal = list(pal)
    if len(pal) >= N:
        return pal
    while True:
        if len(pal) <= 1:
            return pal
        best, at = -1, 0
        for i in range(len(pal) - 1):
            a, b = pal[i], pal[i + 1]
            d = abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2])
            if d > best:
                best, at = d, i
        if best < 2:
            return pal
        a, b = pal[at], pal[at + 1]
        pal.insert(at + 1, ((a[0] + b[0]) // 2, (a[1] + b[1]) // 2, (a[2] + b[2]) // 2))
        if len(pal) == N:
            return pal


def build(target, h, N=256):
    bins = len(h)
    iv = []  # [first, last]
    p = 0
    while p < bins and len(iv) < N:
        while p < bins and h[p] == 0:
            p += 1
        if p >= bins:
            break
        first = p
        count = h[p]
        p += 1
        while count < target and p < bins:
            count += h[p]
            p += 1
        iv.append([first, p - 1])
    r = 0
    while r < len(iv) - 1:
        c1 = colour_of(iv[r][0])
        c2 = colour_of(iv[r + 1][0])
        if all(abs(c1[i] - c2[i]) < 7 for i in range(3)):
            iv[r][1] = iv[r + 1][1]
            del iv[r + 1]
        r += 1
    while iv and len(iv) < N and len(iv) < bins:
        widest = max(range(len(iv)), key=lambda j: (iv[j][1] - iv[j][0], -j))
        f, l = iv[widest]
        if l - f < 7:
            break
        m = (f + l) // 2
        iv[widest] = [f, m]
        iv.insert(widest + 1, [m + 1, l])
    pal = []
    for f, l in iv:
        if f == l:
            if h[f]:
                pal.append(colour_of(f))
            continue
        sums = [0, 0, 0]
        total = 0
        for b in range(f, l + 1):
            if any(s >= 0xFF000000 for s in sums):
                continue
            c = h[b]
            col = colour_of(b)
            for i in range(3):
                sums[i] += c * col[i]
            total += c
        if total:
            pal.append(tuple(s // total for s in sums))
    return pad(pal, N)


class Table:
    def __init__(self):
        self.e = [(0, 0)] * 256  # (code, index)

    def insert(self, code, index):
        e = self.e
        k = 0
        if index != 0:
            lo, hi = 0, index
            found = False
            while True:
                m = (lo + hi) // 2
                if code == e[m][0]:
                    k, found = m, True
                    break
                if code > e[m][0]:
                    if m == 255:
                        break
                    lo = m + 1
                else:
                    if m == 0:
                        break
                    hi = m - 1
                if lo > hi:
                    break
            if not found:
                k = m
                while k != index and code > e[k][0]:
                    k += 1
        self.e = e[:k] + [(code, index)] + e[k:255]

    def build(self, pal):
        for i, (r, g, b) in enumerate(pal):
            self.insert(code15(r, g, b), i)

    def nearest(self, code, n):
        e = self.e
        lo, hi = 0, n - 1
        p = None
        m = 0
        while lo <= hi:
            m = (lo + hi) // 2
            if code == e[m][0]:
                p = m
                break
            if code > e[m][0]:
                lo = m + 1
            else:
                hi = m - 1
        if p is None:
            p = m
        best, dist = p, code ^ e[p][0]
        if p + 1 < n and (code ^ e[p + 1][0]) < dist:
            best, dist = p + 1, code ^ e[p + 1][0]
        if p > 0 and (code ^ e[p - 1][0]) < dist:
            best = p - 1
        return e[best][1]


# The images: the same generator as the C++ test (a 32-bit xorshift).
class Gen:
    def __init__(self, seed):
        self.s = seed

    def next(self):
        s = self.s
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        self.s = s
        return s


def image(kind, w, h, seed):
    g = Gen(seed)
    px = []
    if kind == "random":
        for _ in range(w * h):
            v = g.next()
            px.append((v & 255, (v >> 8) & 255, (v >> 16) & 255))
    elif kind == "gradient":
        for y in range(h):
            for x in range(w):
                px.append((x * 255 // (w - 1), y * 255 // (h - 1), ((x + y) * 3) & 255))
    elif kind == "few":
        cols = [(g.next() & 255, (g.next() >> 8) & 255, (g.next() >> 16) & 255) for _ in range(9)]
        for _ in range(w * h):
            px.append(cols[g.next() % 9])
    elif kind == "words":  # 16-bit pixels: red in bits 10-14
        for _ in range(w * h):
            v = g.next() & 0xFFFF
            px.append((((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3))
    elif kind == "pair":  # black and a dark blue: the padding stops well before 256 entries
        for _ in range(w * h):
            px.append((0, 0, 0) if g.next() & 1 else (0, 0, 8))
    elif kind == "smooth":
        for y in range(h):
            for x in range(w):
                n = g.next() & 15
                px.append(((x * 7 + n) & 255, (y * 5 + n) & 255, ((x * y) // 40 + n) & 255))
    return px


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


CASES = [
    ("random", 16, 16, 1),
    ("gradient", 61, 37, 2),
    ("few", 45, 29, 3),
    ("words", 33, 21, 4),
    ("pair", 7, 5, 6),
    ("smooth", 301, 200, 5),
]


def main():
    table = Table()
    for kind, w, h, seed in CASES:
        px = image(kind, w, h, seed)
        pal = build((w * h) >> 8, histogram(px))
        n = len(pal)
        table.build(pal)
        idx = bytes(table.nearest(code15(*p), n) for p in px)
        flat = bytes(c for e in pal for c in e) + bytes(768 - 3 * n)
        print('    {"%s", %d, %d, %du, %d, 0x%016xull, 0x%016xull},' % (kind, w, h, seed, n, fnv1a64(flat), fnv1a64(idx)))


if __name__ == "__main__":
    main()
