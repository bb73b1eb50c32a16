"""The lock screen, a user switch, sleep and the screen saver, told by a stand-in logind
on a private bus, hide the snow; it comes back after each."""
import os
import signal
import subprocess
import time

from x_desktop import (SCREEN, OVER_WINDOWS, wait_until, screenshot, bright, read_log)


def check_lock(nivora, stand_in, settings, log, env, start, procs):
    """A stand-in logind on a private bus (serving the screen saver too) tells the program
    of a lock, a user switch, sleep and the screen saver: each hides the snow (no white
    pixel anywhere, a log line says why), and the snow comes back when it ends. An idle
    inhibitor, taken and given back, is logged as the display kept on and let go."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    procs.append(bus)
    address = bus.stdout.readline().decode().strip()
    assert address, "dbus-daemon gave no address"
    # One private bus plays both the system bus (logind) and the session bus (the screen
    # saver); the session is the one $XDG_SESSION_ID names.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"] = address
    env["XDG_SESSION_ID"] = "7"
    logind = start([stand_in, "7"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    assert logind.stdout.readline().strip() == b"ready", "the stand-in logind did not start"

    # The window's frame has bright pixels of its own (its title): as many as the screen
    # shows without the program.
    frame = bright(screenshot(env), 0, 0, SCREEN[0], SCREEN[1])
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w") as f:
        f.write(OVER_WINDOWS)
    program = start([nivora])

    def snowing():
        assert program.poll() is None, f"nivora ended early with {program.returncode}"
        return bright(screenshot(env), 0, 0, SCREEN[0], 250) > 50

    def bare():
        # Nothing white but the frame's, twice in a row, so a fade caught half way does
        # not pass.
        for _ in range(2):
            if bright(screenshot(env), 0, 0, SCREEN[0], SCREEN[1]) > frame:
                return False
            time.sleep(0.5)
        return True

    def request(line):
        logind.stdin.write(line.encode() + b"\n")
        logind.stdin.flush()

    wait_until("snow falls over the windows", snowing, 45)
    text = read_log(log)
    assert "session: following /org/freedesktop/login1/session/_37" in text, text[-2000:]

    # Each of these hides the snow and says so; its end brings the snow back.
    back = "session: unlocked and active, the effects come back"
    cases = (("lock", "unlock", "session: locked, the effects step aside", back),
             ("sleep", "wake", "suspend: the machine goes to sleep", "suspend: the machine woke up"),
             ("saver-on", "saver-off", "session: the screen saver runs, the effects step aside",
              back))
    for on, off, hidden_line, back_line in cases:
        backs = read_log(log).count(back_line)
        request(on)
        wait_until(f"{on} hides the snow", bare, 15)
        assert hidden_line in read_log(log), read_log(log)[-2000:]
        request(off)
        wait_until(f"the snow comes back after {off}", snowing, 15)
        assert read_log(log).count(back_line) == backs + 1, read_log(log)[-2000:]
        print(f"{on}: no snow; {off}: snow again")

    # A user switch and the Lock and Unlock signals alone (a locker that sets no hint),
    # judged by the log lines, which come as the bus delivers them.
    for on, off, hidden_line in (("inactive", "active", "session: switched away, the effects step aside"),
                                 ("lock-signal", "unlock-signal",
                                  "session: locked, the effects step aside")):
        hides, backs = read_log(log).count(hidden_line), read_log(log).count(back)
        request(on)
        wait_until(f"{on} is logged", lambda: read_log(log).count(hidden_line) == hides + 1, 10)
        request(off)
        wait_until(f"{off} is logged", lambda: read_log(log).count(back) == backs + 1, 10)
        print(f"{on}, {off}: logged")

    # An application that keeps the machine from going idle keeps the display on.
    for request_line, line in (("inhibit-idle", "session: an application keeps the display on"),
                               ("uninhibit-idle",
                                "session: no application keeps the display on any more")):
        request(request_line)
        wait_until(f"{request_line} is logged", lambda: line in read_log(log), 10)
    print("idle inhibitor: logged")

    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"
    assert "session: no system bus" not in read_log(log), read_log(log)[-2000:]
