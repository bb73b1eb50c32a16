"""SNOW_FRAMES: the real program prints the worst frame time once per second."""
import re
import threading

import wine_harness as h

LINE = re.compile(r"^\[frames\] worst (\d+) ms$")


def check_frames_switch_prints_whole_milliseconds_every_second():
    h.fresh_dev_data()
    proc = h.start(extra={"SNOW_FRAMES": "1"})
    printed: list[str] = []

    def read_stderr():
        for raw in proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if line.startswith("[frames]"):
                printed.append(line)

    reader = threading.Thread(target=read_stderr, daemon=True)
    reader.start()
    try:
        h.wait_for_log("start, version", proc=proc)
        h.wait_for(lambda: len(printed) >= 4, 30, "four [frames] lines", proc)
    finally:
        assert h.stop(proc) == 0
        reader.join(timeout=5)
    for line in printed:
        match = LINE.match(line)
        assert match, f"not whole milliseconds: {line!r}"
    # Snow runs at about 60 frames a second: after the first, a second's worst frame is
    # well under a second long.
    assert all(int(LINE.match(l).group(1)) < 1000 for l in printed[1:]), printed
