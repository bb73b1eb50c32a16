"""Snow collects on the top edge of a plain window, judged by the screen's pixels, and
not on its client area; a second start leaves the first copy alone; without a compositing
manager one that starts later has the overlays made again; SIGTERM ends the program with
exit code 0 and the settings file as it was."""
import os
import signal
import subprocess
import time

from x_desktop import SCREEN, bright, quiet, screenshot, wait_until


def check_snow(nivora, window, bar, settings, log, env, start, no_shm, no_compositor):
    """`window` is the plain window's client area (left, top, width, height), `bar` the
    top row of its frame."""
    left, top, width, height = window
    program = start([nivora])
    wait_until("settings written on the first start", lambda: os.path.exists(settings), 15)

    started = time.monotonic()
    deadline = started + 45
    while True:
        assert program.poll() is None, f"nivora ended early with {program.returncode}"
        shot = screenshot(env)
        edge = bright(shot, left + 20, bar - 10, left + width - 20, bar)
        falling = bright(shot, 0, 0, SCREEN[0], 250)
        if time.monotonic() - started >= 10 and edge > 150 and falling > 50:
            break
        if time.monotonic() > deadline:
            raise AssertionError(f"after 45 s: window edge {edge} px, falling {falling} px")
        time.sleep(1)
    print(f"snow after {time.monotonic() - started:.0f} s: window edge {edge} px of "
          f"{(width - 40) * 10}, falling {falling} px")
    # The snow is below the window: nothing white on its client area (in either way
    # of drawing; without a compositor also no black from transparent pixels).
    inside = bright(shot, left, top, left + width, top + height, level=1)
    assert inside == width * height, f"{width * height - inside} px of the window are not its blue"
    if os.environ.get("NIVORA_E2E_SHOTS"):
        name = ("linux-snow-no-shm.png" if no_shm else
                "linux-snow-no-compositor.png" if no_compositor else "linux-snow.png")
        quiet(["import", "-window", "root", os.path.join(os.environ["NIVORA_E2E_SHOTS"], name)],
              env)

    # One copy per user and display: a second start ends at once, the first runs on.
    second = subprocess.run([nivora], env=env, timeout=10, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    assert second.returncode == 0, f"second start: exit code {second.returncode}"
    assert program.poll() is None, "the first copy ended on the second start"

    if no_compositor:
        # A compositing manager that starts later: the overlays are made again with
        # per-pixel alpha, and the snow goes on.
        start(["xcompmgr"])
        wait_until("the compositing manager is noticed", lambda: "display: a compositing "
                   "manager runs" in open(log, encoding="utf-8", errors="replace").read(), 15)

        def snow_again():
            shot = screenshot(env)
            return (bright(shot, 0, 0, SCREEN[0], 250) > 50 and
                    bright(shot, left, top, left + width, top + height, level=1) == width * height)
        wait_until("snow with the compositing manager", snow_again, 15)
        print("compositing manager started: the overlays are made again")

    before = open(settings, "rb").read()
    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"
    assert open(settings, "rb").read() == before, "the settings changed on SIGTERM"
    text = open(log, encoding="utf-8", errors="replace").read()
    assert "signal: ending as Quit does" in text, text[-2000:]
    assert ("display: no MIT-SHM, frames go as plain images" in text) == no_shm, text[-2000:]
    told = "display: no compositing manager; snow is drawn only below windows" in text
    assert told == no_compositor, text[-2000:]
    assert ("notification: Nivora | No compositing manager" in text) == no_compositor, text[-2000:]
    assert text.count("session: no system bus") == 1, text[-2000:]
    print("SIGTERM: exit 0, settings kept")
