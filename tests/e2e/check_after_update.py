"""A copy started with "--after-update" waits for the old copy to end instead of asking
it to open its menu: here nothing but that wait stands between two running copies (no
installer waits first). While the old copy runs the new one does not start; when the
old one ends the new one takes over; an old copy that never ends is given up on after
about ten seconds."""
import time

import wine_harness as h


def starts() -> int:
    return sum(1 for line in h.log_lines() if h.message_of(line).startswith("start, version"))


def check_the_new_copy_waits_for_the_old_one_and_then_starts():
    h.fresh_dev_data()
    old = h.start()
    new = None
    try:
        h.wait_for_log("start, version", proc=old)
        new = h.start(args=["--after-update"])
        h.StderrLines(new)
        # Three seconds of the old copy running: the new one keeps waiting, silently.
        watch_until = time.monotonic() + 3
        while time.monotonic() < watch_until:
            assert new.poll() is None, f"the new copy ended at once (code {new.returncode})"
            assert starts() == 1, h.log_lines()[-5:]
            time.sleep(0.2)
        assert not any("menu: open" in h.message_of(l) for l in h.log_lines()), \
            "the new copy asked the old one to open its menu"

        assert h.stop(old) == 0  # only the old copy has windows to close
        h.wait_for(lambda: starts() == 2, 15, "the new copy to start", new)
        assert new.poll() is None
    finally:
        h.stop(old)
        if new:
            assert h.stop(new) == 0


def check_an_old_copy_that_never_ends_is_given_up_on():
    h.fresh_dev_data()
    old = h.start()
    try:
        h.wait_for_log("start, version", proc=old)
        began = time.monotonic()
        new = h.start(args=["--after-update"])
        h.StderrLines(new)
        new.wait(timeout=30)
        waited = time.monotonic() - began
        # About 49 tries 200 ms apart; Wine's start-up adds a little.
        assert 8 <= waited <= 25, waited
        assert starts() == 1, h.log_lines()[-5:]
        assert old.poll() is None, "the old copy ended"
    finally:
        assert h.stop(old) == 0
