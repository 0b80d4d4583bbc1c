#!/usr/bin/env python3
"""Draws the main page's family pictures as PNG files (run from anywhere).

139 the supply unit with one output channel, 145 with two, 140 the alternator regulator. White is
the page's background: the main page paints it in the dialog's colour.
"""
import math

from make_images import write_png

WHITE = (255, 255, 255)
INK = (50, 50, 50)
BOX = (214, 222, 236)
AC = (30, 110, 40)
PLUS = (200, 40, 40)
MINUS = (30, 80, 200)
FIELD = (230, 150, 20)


def in_box(x, y, left, top, right, bottom):
    return left <= x <= right and top <= y <= bottom


def on_frame(x, y, left, top, right, bottom, width=2):
    return in_box(x, y, left, top, right, bottom) and not in_box(
        x, y, left + width, top + width, right - width, bottom - width)


def sine(x, y, left, right, middle, height):
    """A thick sine wave of one period between left and right."""
    if not left <= x <= right:
        return False
    wave = middle - height * math.sin(2 * math.pi * (x - left) / (right - left))
    return abs(y - wave) <= 1.2


def supply(channels):
    w, h = 128, 112

    def pixel(x, y):
        # The three phases coming in, each marked with a wave.
        for line in (34, 50, 66):
            if y in (line, line + 1) and 2 <= x <= 30:
                return AC
            if sine(x, y, 6, 22, line - 6, 3):
                return AC
        # The unit: a frame with a rectifier (a diode) and the DC link's capacitor inside.
        if on_frame(x, y, 30, 14, 90, 98):
            return INK
        if in_box(x, y, 32, 16, 88, 96):
            # Diode: a triangle pointing right onto a bar.
            if 42 <= x <= 56 and abs(y - 50) <= (56 - x) // 2 + 1 and x - 42 < 15:
                return INK
            if x in (57, 58) and 42 <= y <= 58:
                return INK
            if y in (50, 51) and (36 <= x <= 42 or 58 <= x <= 68):
                return INK
            # Capacitor: two plates.
            if y in (44, 45, 55, 56) and 64 <= x <= 80:
                return INK
            if x in (72, 73) and (30 <= y <= 44 or 56 <= y <= 80):
                return INK
            return BOX
        # The DC outputs: a pair of rails per channel, with their signs.
        rails = [(30, 46)] if channels == 1 else [(24, 38), (64, 78)]
        for plus, minus in rails:
            if y in (plus, plus + 1) and 90 <= x <= 118:
                return PLUS
            if y in (minus, minus + 1) and 90 <= x <= 118:
                return MINUS
            # "+" and "-" at the rails' ends.
            if (y in (plus, plus + 1) and 120 <= x <= 126) or (x in (122, 123) and plus - 3 <= y <= plus + 4):
                return PLUS
            if y in (minus, minus + 1) and 120 <= x <= 126:
                return MINUS
        return WHITE

    return w, h, pixel


def regulator():
    w, h = 96, 64

    def pixel(x, y):
        # The alternator: a circle with a wave in it.
        d = math.hypot(x - 24, y - 32)
        if 17 <= d <= 19:
            return INK
        if sine(x, y, 14, 34, 32, 5):
            return AC
        # The field, sensing and return wires between alternator and regulator.
        if y in (22, 23, 31, 32, 41, 42) and 42 <= x <= 58:
            return FIELD if y < 30 else INK
        # The regulator: a box with a set point's arrow across a resistor.
        if on_frame(x, y, 58, 10, 92, 54):
            return INK
        if in_box(x, y, 60, 12, 90, 52):
            if on_frame(x, y, 68, 24, 82, 40, 1):
                return INK
            if abs((x - 64) - (44 - y)) <= 1 and 64 <= x <= 86 and 20 <= y <= 44:
                return PLUS
            return BOX
        return WHITE

    return w, h, pixel


for picture, name, drawing in ((139, "supply-one-channel", supply(1)), (145, "supply-two-channels", supply(2)),
                               (140, "regulator", regulator())):
    width, height, pixels = drawing
    write_png("%d-%s.png" % (picture, name), width, height, pixels)
