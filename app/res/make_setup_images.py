#!/usr/bin/env python3
"""Draws the pictures of the limits, control mode and homing pages as PNG files (run from anywhere).

1780..1786 the analog reference wiring for each choice of the conversion settings; 1906, 1908 the
torque limit sources of the compact layout (with and without the analog input); 1909 the torque
limits of the integrated motors; 1938..1949 and 1960..1975 the homing methods.
"""
import os

from make_images import write_png

HERE = os.path.dirname(os.path.abspath(__file__))

BACK = (236, 233, 216)
HOME_BACK = (214, 214, 206)
INK = (60, 60, 60)
BLUE = (30, 80, 200)
RED = (200, 40, 40)
GREEN = (30, 150, 60)

# Homing: (value -> picture id); the sign tells the side of the search, the kind what is looked for.
HOMING = {1: 1960, 2: 1961, 7: 1962, 8: 1963, 9: 1964, 10: 1965, 11: 1966, 12: 1967, 13: 1968, 14: 1969,
          17: 1970, 18: 1971, 23: 1972, 26: 1973, 27: 1974, 30: 1975,
          -7: 1938, -8: 1939, -9: 1940, -10: 1941, -11: 1942, -12: 1943, -13: 1944, -14: 1945,
          -23: 1946, -26: 1947, -27: 1948, -30: 1949}


def homing(method):
    W, H = 200, 90
    m = abs(method)
    negative = method < 0
    # What is searched: a limit switch on the left (1, 17), on the right (2, 18), the home switch.
    limit_left = m in (1, 17, 11, 12, 13, 14, 27, 30)
    limit_right = m in (2, 18, 7, 8, 9, 10, 23, 26)
    home = m in (7, 8, 9, 10, 11, 12, 13, 14, 23, 26, 27, 30)
    index = m < 17
    goes_left = m in (1, 11, 12, 13, 14, 17, 27, 30) != negative

    def pixel(x, y):
        if x in (0, W - 1) or y in (0, H - 1):
            return INK
        if y == 60 and 10 <= x <= W - 10:
            return INK
        if limit_left and 12 <= x <= 24 and 35 <= y <= 59:
            return RED
        if limit_right and W - 24 <= x <= W - 12 and 35 <= y <= 59:
            return RED
        if home and 90 <= x <= 110 and 40 <= y <= 59:
            return GREEN
        if index and 62 <= y <= 72 and (x - 10) % 30 == 0:
            return BLUE
        # The search's arrow.
        if 18 <= y <= 22 and 50 <= x <= 150:
            return BLUE
        tip = 50 if goes_left else 150
        d = (x - tip) if goes_left else (tip - x)
        if 0 <= d <= 10 and abs(y - 20) <= d:
            return BLUE
        # The method's number as marks under the line.
        if 78 <= y <= 82 and x >= 10 and (x - 10) // 6 < m and (x - 10) % 6 < 4:
            return RED if negative else INK
        return HOME_BACK
    return W, H, pixel


def wiring(kind):
    # 1780..1786: a source, the input and the reference, drawn with the settings' marks.
    W, H = 120, 80

    def pixel(x, y):
        if x in (0, W - 1) or y in (0, H - 1):
            return INK
        if 10 <= x <= 30 and 25 <= y <= 55 and (x in (10, 30) or y in (25, 55)):
            return INK
        if y == 40 and 30 <= x <= 90:
            return BLUE
        if 90 <= x <= 110 and 30 <= y <= 50 and (x in (90, 110) or y in (30, 50)):
            return INK
        if 64 <= y <= 70 and 10 + kind * 14 <= x <= 20 + kind * 14:
            return RED
        return BACK
    return W, H, pixel


def torque_sources(analog, integrated=False):
    W, H = 120, 90

    def pixel(x, y):
        if x in (0, W - 1) or y in (0, H - 1):
            return INK
        rows = (20, 45, 70) if analog else (30, 60)
        for row in rows:
            if 10 <= x <= 40 and row - 6 <= y <= row + 6 and (x in (10, 40) or y in (row - 6, row + 6)):
                return GREEN if integrated else INK
            if y == row and 40 <= x <= 80:
                return BLUE
        if 80 <= x <= 110 and 15 <= y <= 75 and (x in (80, 110) or y in (15, 75)):
            return RED
        return BACK
    return W, H, pixel


if __name__ == "__main__":
    os.chdir(HERE)
    for method, number in sorted(HOMING.items(), key=lambda item: item[1]):
        write_png("%d-homing.png" % number, *homing(method))
    for i, number in enumerate(range(1780, 1787)):
        write_png("%d-analog-reference.png" % number, *wiring(i))
    write_png("1906-torque-limit-sources.png", *torque_sources(True))
    write_png("1908-torque-limit-sources.png", *torque_sources(False))
    write_png("1909-torque-limits.png", *torque_sources(False, True))
