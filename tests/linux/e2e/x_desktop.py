"""What the Linux edition's end-to-end checks share: the private screen's size and the
plain window's place, a private Xvfb, screenshots and pixel counts, waiting with a
deadline, the log, and the settings that put the snow over every window."""
import os
import subprocess
import time


SCREEN = (1280, 720)
WINDOW = (300, 300, 600, 300)  # left, top, width, height of the client area


# Snow over all windows, no frost: only the full-screen rule can take the snow away.
OVER_WINDOWS = """{
  "autostart": true,
  "enabled": true,
  "frost": false,
  "frost_after": 5,
  "intensity": "medium",
  "over_windows": true,
  "salute_sound": true,
  "screenshots": false,
  "wallpaper": false
}"""


def wait_until(what, test, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds} s")
        time.sleep(0.1)


def start_xvfb(no_shm):
    """A private Xvfb on a display number it picks itself (two checks starting at once
    never race for one): the process and ":N"."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"]
                            + (["-extension", "MIT-SHM"] if no_shm else []),
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        raise AssertionError("Xvfb gave no display number")
    return xvfb, f":{number}"


def quiet(cmd, env):
    return subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def screenshot(env):
    """The root window as (width, height, bytes of RGB)."""
    w, h = SCREEN
    out = quiet(["import", "-window", "root", "-depth", "8", "rgb:-"], env).stdout
    assert len(out) == w * h * 3, f"screenshot of {len(out)} bytes"
    return w, h, out


def bright(shot, x0, y0, x1, y1, level=150):
    """Pixels of the rectangle whose darkest channel reaches `level`: snow is white, the
    bare screen dark grey and the test window slate blue."""
    w, _, data = shot
    n = 0
    for y in range(y0, y1):
        row = data[(y * w + x0) * 3:(y * w + x1) * 3]
        n += sum(1 for i in range(0, len(row), 3) if min(row[i], row[i + 1], row[i + 2]) >= level)
    return n


def read_log(log):
    return open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""


def frame_edge(shot, x, client_top):
    """The topmost row of the window's frame above `client_top` at column `x`: rows
    upwards while they differ from the bare screen (its colour read at the corner)."""
    w, _, data = shot
    bare = data[0:3]
    y = client_top
    while y > 0 and data[((y - 1) * w + x) * 3:((y - 1) * w + x) * 3 + 3] != bare:
        y -= 1
    return y if y < client_top else None


def colored(r, g, b):
    # Burst stars: saturated colour, unlike white snow or the dark screen.
    return max(r, g, b) >= 140 and max(r, g, b) - min(r, g, b) >= 80


def end_processes(procs):
    """Ends the processes a check started, the last started first: asked, then killed
    after 5 s."""
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
