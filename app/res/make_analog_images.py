#!/usr/bin/env python3
"""Draws the analog input page's pictures as PNG files (run from anywhere).

1907 the analog input; 1915..1928 the input characteristic for each choice of the four conversion
settings (V, R: only positive or symmetrical; VP, RP: normal or inverted).
"""
import os

from make_images import write_png

HERE = os.path.dirname(os.path.abspath(__file__))

W, H = 160, 120
BACK = (255, 255, 255)
AXIS = (120, 120, 120)
LINE = (30, 80, 200)
FRAME = (200, 200, 200)

# (V, R, VP, RP) -> picture id, as the page chooses them.
TABLE = {
    (0, 0, 0, 0): 1915, (0, 0, 0, 1): 1916, (0, 0, 1, 0): 1928, (0, 0, 1, 1): 1917,
    (0, 1, 0, 0): 1918, (0, 1, 0, 1): 1919, (0, 1, 1, 0): 1920, (0, 1, 1, 1): 1921,
    (1, 0, 0, 0): 1922, (1, 0, 0, 1): 1923, (1, 0, 1, 0): 1924, (1, 0, 1, 1): 1925,
    (1, 1, 0, 0): 1927, (1, 1, 0, 1): 1926, (1, 1, 1, 0): 1926, (1, 1, 1, 1): 1927,
}

CX, CY = W // 2, H // 2
SPAN_X, SPAN_Y = 64, 48


def characteristic(v, r, vp, rp):
    # The input runs over [0, 1] (only positive) or [-1, 1]; the reference likewise; an inverted
    # polarity turns the input round, an inverted reference polarity turns the output's sign.
    points = []
    lo = -1.0 if v else 0.0
    for i in range(SPAN_X * 2 + 1):
        x = lo + (1.0 - lo) * i / (SPAN_X * 2)
        t = (x - lo) / (1.0 - lo)
        if vp:
            t = 1.0 - t
        y = (2 * t - 1) if r else t
        if rp:
            y = -y
        points.append((round(CX + x * SPAN_X), round(CY - y * SPAN_Y)))
    lit = set()
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for s in range(steps + 1):
            px = round(x0 + (x1 - x0) * s / steps)
            py = round(y0 + (y1 - y0) * s / steps)
            for dx in (0, 1):
                for dy in (0, 1):
                    lit.add((px + dx, py + dy))

    def pixel(x, y):
        if (x, y) in lit:
            return LINE
        if x in (0, W - 1) or y in (0, H - 1):
            return FRAME
        if x == CX or y == CY:
            return AXIS
        return BACK
    return pixel


def input_picture(x, y):
    # A terminal with its signal wave.
    if x in (0, W - 1) or y in (0, H - 1):
        return FRAME
    if (x - 30) ** 2 + (y - 60) ** 2 <= 100:
        return (60, 60, 60) if (x - 30) ** 2 + (y - 60) ** 2 > 49 else BACK
    if 40 <= x <= 60 and 59 <= y <= 61:
        return (60, 60, 60)
    import math
    if 60 <= x <= 150 and abs(y - (60 - 25 * math.sin((x - 60) / 90 * 2 * math.pi))) <= 1.2:
        return LINE
    return BACK


if __name__ == "__main__":
    os.chdir(HERE)
    write_png("1907-analog-input.png", W, H, input_picture)
    for (v, r, vp, rp), number in sorted(TABLE.items(), key=lambda item: item[1]):
        write_png("%d-analog-characteristic.png" % number, W, H, characteristic(v, r, vp, rp))
