#!/usr/bin/env python3
"""Draws the I/O settings tab's pictures as PNG files (run from anywhere).

961 the active level: an input signal that is active HIGH and the same signal active LOW;
964 the debounce: a bouncing contact and the clean signal the debounce time gives.
"""
import os

from make_images import write_png

HERE = os.path.dirname(os.path.abspath(__file__))

W, H = 160, 120
BACK = (255, 255, 255)
FRAME = (200, 200, 200)
AXIS = (150, 150, 150)
HIGH = (30, 80, 200)
LOW = (200, 60, 30)
CLEAN = (30, 140, 60)


def trace(levels, top, bottom):
    """levels: (x from, x to, high) spans; the lit pixels of a square wave between top and bottom."""
    lit = set()
    previous = None
    for x0, x1, high in levels:
        y = top if high else bottom
        for x in range(x0, x1 + 1):
            lit.add((x, y))
            lit.add((x, y + 1))
        if previous is not None and previous != y:
            for yy in range(min(previous, y), max(previous, y) + 2):
                lit.add((x0, yy))
                lit.add((x0 + 1, yy))
        previous = y
    return lit


def level_picture():
    # Upper: the input active when HIGH (blue); lower: the same input active when LOW (red).
    active_high = trace([(12, 50, False), (50, 110, True), (110, 148, False)], 14, 44)
    active_low = trace([(12, 50, True), (50, 110, False), (110, 148, True)], 70, 100)

    def pixel(x, y):
        if x in (0, W - 1) or y in (0, H - 1):
            return FRAME
        if (x, y) in active_high:
            return HIGH
        if (x, y) in active_low:
            return LOW
        if 50 <= x <= 110 and y in (58, 59) and x % 4 < 2:
            return AXIS
        return BACK
    return W, H, pixel


def debounce_picture():
    # Upper: a contact that bounces when it closes and opens; lower: the debounced signal.
    bounce = trace([(12, 40, False), (40, 44, True), (44, 47, False), (47, 52, True), (52, 55, False),
                    (55, 110, True), (110, 113, False), (113, 117, True), (117, 148, False)], 14, 44)
    clean = trace([(12, 62, False), (62, 128, True), (128, 148, False)], 70, 100)

    def pixel(x, y):
        if x in (0, W - 1) or y in (0, H - 1):
            return FRAME
        if (x, y) in bounce:
            return HIGH
        if (x, y) in clean:
            return CLEAN
        # The debounce time, from the first edge to the clean one.
        if y in (56, 57) and 40 <= x <= 62:
            return LOW
        if x in (40, 62) and 52 <= y <= 61:
            return LOW
        return BACK
    return W, H, pixel


if __name__ == "__main__":
    os.chdir(HERE)
    write_png("961-io-level.png", *level_picture())
    write_png("964-io-debounce.png", *debounce_picture())
