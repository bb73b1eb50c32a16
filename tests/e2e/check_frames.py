"""SNOW_FRAMES: the real program prints the worst frame time once per second."""
import re

import wine_harness as h

LINE = re.compile(r"^\[frames\] worst (\d+) ms$")


def check_frames_switch_prints_whole_milliseconds_every_second():
    h.fresh_dev_data()
    proc = h.start(extra={"SNOW_FRAMES": "1"})
    err = h.StderrLines(proc)

    def frame_lines() -> list[str]:
        return [line for line in err.lines() if line.startswith("[frames]")]

    try:
        h.wait_for_log("start, version", proc=proc)
        h.wait_for(lambda: len(frame_lines()) >= 4, 30, "four [frames] lines", proc)
    finally:
        assert h.stop(proc) == 0
        err.thread.join(timeout=5)
    printed = frame_lines()
    for line in printed:
        match = LINE.match(line)
        assert match, f"not whole milliseconds: {line!r}"
    # Snow runs at about 60 frames a second: after the first, a second's worst frame is
    # well under a second long.
    assert all(int(LINE.match(l).group(1)) < 1000 for l in printed[1:]), printed
