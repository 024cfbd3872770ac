#!/usr/bin/env python3
"""Drives Corvane's window from outside, as a technician's hands and window manager do.

Finds the top-level X window titled "Tarnwick Technology - Corvane v4.0" on $DISPLAY, waits
until its first sweep has ended (the scan button goes from its busy colour back to its own),
optionally scrolls, hovers and right-clicks the result box, waits a little more, then asks the
window to close with WM_DELETE_WINDOW, as a window manager's close button does. Nothing is
loaded into the program: it sees only what any X client could.

  drive_window.py [--exercise] [--after SECONDS] [--timeout SECONDS] [--grab FILE.ppm]

Exit status: 0 closed as asked; 2 no window; 3 no sweep seen starting; 4 the sweep did not
end; 5 the window vanished before it was closed (the program ended by itself, or crashed);
6 the window did not go when asked to close.
"""

import argparse
import sys
import time

from Xlib import X, Xatom, display, error, protocol
from Xlib.ext import xtest

TITLE = "Tarnwick Technology - Corvane v4.0"
# The scan button's fills: its own, and while a sweep runs (disabled).
SCAN_FILL = (0x25, 0x63, 0xEB)
SCAN_BUSY_FILL = (0x1E, 0x3A, 0x5F)
# The result box's fill.
RESULT_FILL = (0x11, 0x14, 0x18)


def window_title(d, w):
    for name, kind in (("_NET_WM_NAME", d.intern_atom("UTF8_STRING")), ("WM_NAME", Xatom.STRING)):
        try:
            prop = w.get_full_property(d.intern_atom(name), kind)
        except error.XError:
            return None
        if prop is not None and prop.value:
            value = prop.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    return None


def find_window(d):
    def walk(w, depth):
        if window_title(d, w) == TITLE:
            return w
        if depth == 0:
            return None
        try:
            children = w.query_tree().children
        except error.XError:
            return None
        for child in children:
            found = walk(child, depth - 1)
            if found is not None:
                return found
        return None

    return walk(d.screen().root, 3)


class Shot:
    """One picture of the window: its pixels and where they are on the screen."""

    def __init__(self, d, w):
        geometry = w.get_geometry()
        origin = w.translate_coords(d.screen().root, 0, 0)
        self.x, self.y = -origin.x, -origin.y
        self.width, self.height = geometry.width, geometry.height
        image = w.get_image(0, 0, self.width, self.height, X.ZPixmap, 0xFFFFFFFF)
        self.data = image.data
        self.stride = len(self.data) // self.height if self.height else 0

    def pixel(self, x, y):
        i = y * self.stride + 4 * x
        b, g, r = self.data[i], self.data[i + 1], self.data[i + 2]
        return (r, g, b)

    def count(self, colour, step=2):
        return sum(
            1
            for y in range(0, self.height, step)
            for x in range(0, self.width, step)
            if self.pixel(x, y) == colour
        )

    def bounds(self, colour, step=4):
        xs, ys = [], []
        for y in range(0, self.height, step):
            for x in range(0, self.width, step):
                if self.pixel(x, y) == colour:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs), max(ys)

    def bright_in(self, box, step=2):
        """Pixels of text (light on the dark fill) inside BOX."""
        left, top, right, bottom = box
        return sum(
            1
            for y in range(top, bottom, step)
            for x in range(left, right, step)
            if min(self.pixel(x, y)) > 150
        )

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (self.width, self.height))
            for y in range(self.height):
                row = bytearray()
                for x in range(self.width):
                    row.extend(self.pixel(x, y))
                f.write(row)


def shot(d, w):
    try:
        return Shot(d, w)
    except (error.XError, error.BadDrawable, error.BadWindow, error.BadMatch):
        return None


def alive(d, w):
    try:
        w.get_geometry()
        return True
    except error.XError:
        return False


def move(d, x, y):
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    d.sync()


def click(d, button):
    xtest.fake_input(d, X.ButtonPress, button)
    xtest.fake_input(d, X.ButtonRelease, button)
    d.sync()


def key(d, keysym):
    code = d.keysym_to_keycode(keysym)
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.sync()


def exercise(d, w, pause):
    """Scrolls the result box, hovers two of its lines and opens a line's menu."""
    s = shot(d, w)
    box = s and s.bounds(RESULT_FILL)
    if not box:
        print("drive_window: no result box found to exercise", file=sys.stderr)
        return
    left, top, right, bottom = box
    x = s.x + (left + right) // 3
    for fraction in (0.2, 0.5, 0.8):
        y = s.y + top + int((bottom - top) * fraction)
        move(d, x, y)
        for button in (4, 4, 5, 5, 5):  # the wheel, up and down
            click(d, button)
            time.sleep(0.05)
        time.sleep(pause)  # the tooltip, and its name lookup
    click(d, 3)  # the line's menu
    time.sleep(pause)
    key(d, 0xFF1B)  # Escape closes it
    time.sleep(0.3)
    # A click beside the menu closes it too, where Escape went elsewhere; on the box's
    # scroll bar's track, where a click changes nothing else.
    move(d, s.x + right - 3, s.y + (top + bottom) // 2)
    click(d, 1)
    time.sleep(0.3)


def close(d, w):
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.sync()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exercise", action="store_true")
    parser.add_argument("--after", type=float, default=5.0)
    parser.add_argument("--timeout", type=float, default=240.0)
    parser.add_argument("--grab")
    args = parser.parse_args()

    d = display.Display()
    deadline = time.monotonic() + args.timeout
    w = None
    while w is None and time.monotonic() < deadline:
        w = find_window(d)
        if w is None:
            time.sleep(0.2)
    if w is None:
        print("drive_window: no window titled %r appeared" % TITLE, file=sys.stderr)
        return 2
    shown = time.monotonic()
    print("drive_window: window shown")

    # The sweep starts once the WAN lookup has ended; it has ended when the button is back.
    # A sweep shorter than a look still leaves its mark: the result box is empty until a
    # sweep writes its header, in the same step that takes the button.
    busy_seen = False
    while time.monotonic() < deadline:
        if not alive(d, w):
            print("drive_window: the window vanished during the sweep", file=sys.stderr)
            return 5
        s = shot(d, w)
        if s is not None:
            busy = s.count(SCAN_BUSY_FILL) > 20
            idle = s.count(SCAN_FILL) > 20
            box = s.bounds(RESULT_FILL)
            written = box is not None and s.bright_in(box) > 50
            if busy and not busy_seen:
                busy_seen = True
                print("drive_window: sweep started after %.1f s" % (time.monotonic() - shown))
            elif idle and not busy and (busy_seen or written):
                print("drive_window: sweep ended after %.1f s" % (time.monotonic() - shown))
                break
        time.sleep(0.1)
    else:
        print("drive_window: the sweep %s" % ("did not end" if busy_seen else "was never seen"), file=sys.stderr)
        return 4 if busy_seen else 3

    if args.exercise:
        exercise(d, w, 1.5)
    time.sleep(args.after)
    if not alive(d, w):
        print("drive_window: the window vanished after the sweep", file=sys.stderr)
        return 5
    if args.grab:
        s = shot(d, w)
        if s is not None:
            s.save_ppm(args.grab)
    # A close button is clicked on a window that the click makes the active one: a click on
    # the header's empty corner activates it as that would (nothing there takes a click).
    s = shot(d, w)
    if s is not None:
        move(d, s.x + 8, s.y + 8)
        click(d, 1)
        time.sleep(0.5)
    close(d, w)
    print("drive_window: close asked")
    closing = time.monotonic()
    while alive(d, w) and time.monotonic() - closing < 20:
        time.sleep(0.1)
    if alive(d, w):
        print("drive_window: the window is still there 20 s after close was asked", file=sys.stderr)
        if args.grab:
            s = shot(d, w)
            if s is not None:
                s.save_ppm(args.grab.replace(".ppm", "-unclosed.ppm"))
        return 6
    print("drive_window: window gone after %.1f s" % (time.monotonic() - closing))
    return 0


if __name__ == "__main__":
    sys.exit(main())
