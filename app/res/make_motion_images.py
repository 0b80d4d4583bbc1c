#!/usr/bin/env python3
"""Draws the pictures of the motion test pages as PNG files (run from anywhere).

311..314 the motor seen from its shaft, the key at 0, 90, 180 and 270 degrees (the phase/direction
page shows them while the motor turns); 585, 586 the motor with its reverse and forward arrow; 1029,
1030 the polarity page's motor turning positive in the normal and the inverted polarity, 582 a linear
motor; 583, 591 the phasing page's motor with its Hall sensors in either polarity; 573, 574 and 592
the electric angle dials; 1427, 1429 a Hall line low and high.
"""
import math
import os

from make_images import write_png

HERE = os.path.dirname(os.path.abspath(__file__))

BACK = (236, 233, 216)
INK = (60, 60, 60)
BODY = (150, 155, 165)
SHADE = (110, 115, 125)
SHAFT = (220, 220, 225)
BLUE = (30, 80, 200)
RED = (200, 40, 40)
GREEN = (30, 160, 60)
WHITE = (255, 255, 255)
DIAL = (250, 250, 245)


def near_arc(x, y, cx, cy, radius, width, start, end):
    """A point on the arc from start to end degrees (0 up, clockwise)."""
    d = math.hypot(x - cx, y - cy)
    if abs(d - radius) > width / 2:
        return False
    a = math.degrees(math.atan2(x - cx, cy - y)) % 360
    return (a - start) % 360 <= (end - start) % 360


def arrow_head(x, y, cx, cy, radius, at, clockwise, size=9):
    """A triangle at the arc's end pointing along it."""
    t = math.radians(at)
    px, py = cx + radius * math.sin(t), cy - radius * math.cos(t)
    # Along the arc, in the turning sense.
    dx, dy = math.cos(t), math.sin(t)
    if not clockwise:
        dx, dy = -dx, -dy
    # In the head's frame: u forward, v sideways.
    u = (x - px) * dx + (y - py) * dy
    v = (x - px) * -dy + (y - py) * dx
    return -size <= u <= 0 and abs(v) <= (u + size) * 0.7


def motor_front(key_angle=None, arrow=None, size=96):
    """The motor seen from its shaft; an arrow: 'cw' or 'ccw'."""
    W = H = size
    c = size / 2

    def pixel(x, y):
        d = math.hypot(x - c, y - c)
        if arrow is not None:
            clockwise = arrow == "cw"
            start, end = (300, 60) if clockwise else (300, 60)
            if near_arc(x, y, c, c, c - 6, 4, start, end):
                return BLUE
            if arrow_head(x, y, c, c, c - 6, end if clockwise else start, clockwise):
                return BLUE
        if d <= c - 14:
            if d >= c - 17:
                return INK
            if key_angle is not None:
                t = math.radians(key_angle)
                ux, uy = math.sin(t), -math.cos(t)
                along = (x - c) * ux + (y - c) * uy
                side = abs((x - c) * -uy + (y - c) * ux)
                if 6 <= along <= c - 20 and side <= 3:
                    return RED
            if d <= 9:
                return SHAFT if d <= 7 else INK
            return BODY if (x + y) % 7 else SHADE
        return BACK

    return W, H, pixel


def linear_motor():
    W, H = 120, 70

    def pixel(x, y):
        if 40 <= y <= 50 and 6 <= x <= W - 6:
            return SHADE
        if 22 <= y <= 38 and 30 <= x <= 70:
            return INK if x in (30, 70) or y in (22, 38) else BODY
        # The positive direction: to the right.
        if 10 <= y <= 12 and 30 <= x <= 95:
            return BLUE
        if 0 <= 102 - x <= 8 and abs(y - 11) <= (102 - x) * 0.7:
            return BLUE
        return BACK

    return W, H, pixel


def hall_motor(inverted):
    """The motor with three Hall sensors (U, V, W) round it; inverted swaps their order."""
    W, H = 96, 96
    c = 48
    sensors = [(0, RED), (120, GREEN), (240, BLUE)]
    if inverted:
        sensors = [(0, RED), (240, GREEN), (120, BLUE)]

    def pixel(x, y):
        for at, colour in sensors:
            t = math.radians(at)
            sx, sy = c + 38 * math.sin(t), c - 38 * math.cos(t)
            if abs(x - sx) <= 5 and abs(y - sy) <= 5:
                return colour
        return motor_front(None, "ccw" if inverted else "cw")[2](x, y)

    return W, H, pixel


def dial(inverted, size=(210, 195)):
    """The electric angle's scale: a circle with a mark every 30 degrees, 0 up; the inverted dial
    counts the other way round (its 90 degree mark on the left). Transparent around the circle."""
    W, H = size
    cx, cy = 105, 96

    def pixel(x, y):
        d = math.hypot(x - cx, y - cy)
        a = math.degrees(math.atan2(x - cx, cy - y)) % 360
        if 80 <= d <= 82:
            return INK + (255,)
        if 70 <= d <= 80 and min(a % 30, 30 - a % 30) * d * math.pi / 180 < 1.0:
            return INK + (255,)
        # A longer mark for 0 and a coloured one for 90 degrees.
        if 62 <= d <= 80 and min(a, 360 - a) * d * math.pi / 180 < 1.5:
            return RED + (255,)
        ninety = 270 if inverted else 90
        if 62 <= d <= 80 and abs(a - ninety) * d * math.pi / 180 < 1.5:
            return BLUE + (255,)
        if d < 80:
            return DIAL + (255,)
        return (0, 0, 0, 0)

    return W, H, pixel


def lamp(high):
    W = H = 16

    def pixel(x, y):
        d = math.hypot(x - 7.5, y - 7.5)
        if d <= 7.5:
            if d >= 6.5:
                return INK
            return (40, 220, 60) if high else (70, 80, 70)
        return BACK

    return W, H, pixel


if __name__ == "__main__":
    os.chdir(HERE)
    for i, number in enumerate(range(311, 315)):
        write_png("%d-motor.png" % number, *motor_front(i * 90))
    write_png("585-motor-reverse.png", *motor_front(0, "ccw"))
    write_png("586-motor-forward.png", *motor_front(0, "cw"))
    write_png("1029-polarity-normal.png", *motor_front(0, "cw"))
    write_png("1030-polarity-inverted.png", *motor_front(0, "ccw"))
    write_png("582-polarity-linear.png", *linear_motor())
    write_png("583-hall-motor.png", *hall_motor(False))
    write_png("591-hall-motor-inverted.png", *hall_motor(True))
    write_png("573-electric-angle.png", *dial(False))
    write_png("574-electric-angle-inverted.png", *dial(True))
    write_png("592-electric-angle.png", *dial(False))
    write_png("1427-hall-line-low.png", *lamp(False))
    write_png("1429-hall-line-high.png", *lamp(True))
