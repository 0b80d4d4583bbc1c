#!/usr/bin/env python3
"""Draws the supply unit's brake circuit pictures as PNG files (run from anywhere).

2060 the internal brake resistor, 2061 an external brake resistor on the connector, 2062 no brake
resistor (the brake output left open).
"""
from make_images import write_png

BACK = (236, 233, 216)
INK = (60, 60, 60)
BUS = (200, 40, 40)
RES = (30, 80, 200)
GREY = (160, 160, 160)
W, H = 300, 135


def circuit(kind):
    def pixel(x, y):
        if x in (0, W - 1) or y in (0, H - 1):
            return INK
        # The supply unit's box.
        if (x in (10, 150) and 10 <= y <= 125) or (y in (10, 125) and 10 <= x <= 150):
            return INK
        # The DC bus: two rails.
        if y in (30, 31) and 20 <= x <= 140:
            return BUS
        if y in (104, 105) and 20 <= x <= 140:
            return BUS
        # The brake switch: a vertical line with a gap.
        if x in (60, 61) and (31 <= y <= 55 or 80 <= y <= 104):
            return INK
        if 55 <= y <= 80 and abs((x - 60) - (y - 55) // 2) <= 1 and x >= 60:
            return INK
        # The connector's terminals at the box's edge.
        for ty in (45, 90):
            if 146 <= x <= 154 and ty - 4 <= y <= ty + 4:
                return INK
        if kind == 0:
            # The internal resistor inside the box, wired to the switch and the upper rail.
            if 95 <= x <= 110 and 45 <= y <= 90 and (x in (95, 110) or y in (45, 90)):
                return RES
            if 100 <= x <= 105 and 50 <= y <= 85:
                return RES
            if x in (102, 103) and (31 <= y <= 45 or 90 <= y <= 104):
                return RES
        elif kind == 1:
            # The external resistor outside the box, on the connector.
            if 215 <= x <= 240 and 40 <= y <= 95 and (x in (215, 240) or y in (40, 95)):
                return RES
            if 221 <= x <= 234 and 46 <= y <= 89:
                return RES
            if y in (45, 90) and 154 <= x <= 215:
                return RES
        else:
            # Nothing on the connector: the wires end open.
            if y in (45, 90) and 154 <= x <= 185 and (x // 4) % 2 == 0:
                return GREY
        return BACK
    return pixel


for value, picture in ((0, 2060), (1, 2061), (2, 2062)):
    names = {0: "internal", 1: "external", 2: "none"}
    write_png("%d-brake-%s.png" % (picture, names[value]), W, H, circuit(value))
