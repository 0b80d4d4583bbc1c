#!/usr/bin/env python3
"""Draws the two icons of the classic motor page's current loop choice (run from anywhere).

322 servo mode: a smooth current wave under a feedback loop; 323 micro step: the same wave made of
small steps. Both 96 x 32 pixels on a transparent ground.
"""
import math

from make_images import write_png

W, H = 96, 32
INK = (30, 80, 200, 255)
LOOP = (200, 40, 40, 255)
NONE = (0, 0, 0, 0)


def wave(x):
    return 18 + 9 * math.sin(2 * math.pi * (x - 6) / 84)


def servo(x, y):
    if 6 <= x <= 90 and abs(y - wave(x)) <= 1.0:
        return INK
    # The loop: an arrow back from the end of the wave to its start, over it.
    if 6 <= x <= 90 and y == 3:
        return LOOP
    if x in (6, 90) and 3 <= y <= 7:
        return LOOP
    if 6 <= x <= 10 and abs(y - 3) <= (x - 6) * 0.6 and y <= 6:
        return LOOP
    return NONE


def microstep(x, y):
    if not 6 <= x <= 90:
        return NONE
    step = 6 + (x - 6) // 6 * 6
    level = round(wave(step))
    if abs(y - level) <= 0 or (x == step and min(level, round(wave(step - 6))) <= y <= max(level, round(wave(step - 6)))):
        return INK
    return NONE


write_png("322-servo-mode.png", W, H, servo)
write_png("323-microstep.png", W, H, microstep)
