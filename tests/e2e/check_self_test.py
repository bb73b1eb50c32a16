"""nivora.exe --self-test: every scene drawn with Wine's Direct2D and with the software
renderer. What Wine's Direct2D can draw must come out the same; what it cannot (no
effects, no antialiasing) must be reported as not supported with its reason, never as a
crash or a failure; the report lists every scene of the scene list."""
import json
import pathlib
import re
import shutil
import subprocess
import tempfile

import wine_harness as h

SCENE_SOURCES = [h.ROOT / "src" / "scenes" / "canvas_scenes.cpp",
                 h.ROOT / "src" / "scenes" / "painter_scenes.cpp"]


def scene_names() -> list[str]:
    """The scene list as the sources declare it: {"name", {w, h}, ...} entries."""
    names = []
    for path in SCENE_SOURCES:
        names += re.findall(r'^\s*\{"([a-z0-9-]+)",', path.read_text(encoding="utf-8"), re.M)
    assert len(names) >= 25, names
    return names


def self_test(cwd: pathlib.Path, *args: str, timeout: float = 900) -> subprocess.CompletedProcess:
    return subprocess.run([h.WINE64, str(h.EXE), "--self-test", *args], cwd=cwd,
                          env=h.wine_env(), capture_output=True, timeout=timeout)


def said(result: subprocess.CompletedProcess) -> str:
    return (result.stdout + result.stderr).decode("utf-8", "replace")


def check_every_scene_is_same_or_not_supported_with_a_reason():
    names = scene_names()
    work = pathlib.Path(tempfile.mkdtemp(prefix="nivora-self-test-"))
    try:
        # A relative folder two levels deep that does not exist yet.
        result = self_test(work, "out/run1")
        folder = work / "out" / "run1"
        report = json.loads((folder / "report.json").read_text(encoding="utf-8"))
        text = (folder / "report.txt").read_text(encoding="utf-8")
        scenes = {s["name"]: s for s in report["scenes"]}
        assert list(scenes) == names, (list(scenes), names)
        for name, s in scenes.items():
            assert s["verdict"] in ("same", "not supported by this Direct2D"), (name, s)
            assert f"{name}: " in text, name
            assert (folder / f"{name}-software.png").stat().st_size > 0, name
            assert not (folder / f"{name}-diff.png").exists(), name
            if s["verdict"] == "same":
                assert (folder / f"{name}-d2d.png").exists(), name
                assert s["largest"] <= s["tolerance"]["level"] or s["tolerance"]["share"] > 0, s
                assert s["d2d_first_ms"] is not None and s["d2d_warm_ms"] is not None, s
            else:
                # The reason: the HRESULT of a missing facility, or what the probes found.
                assert (s.get("hresult")
                        or "which this Direct2D does not draw as asked" in s.get("detail", "")), s
            assert s["software_first_ms"] is not None, s
        # Wine's Direct2D has no effects, no antialiasing and no primitive blends, and the
        # report says so; the aligned canvas scenes are drawn by it and agree.
        probes = report["drawn_as_asked"]
        assert probes["antialiased_edges"] is False and probes["primitive_blends"] is False, probes
        for name in ("rectangles", "bitmaps", "sprites"):
            assert scenes[name]["verdict"] == "same", scenes[name]
        assert scenes["blur-balanced"]["hresult"] == "0x88990028", scenes["blur-balanced"]
        assert report["adapter"] and report["feature_level"], report
        assert "Windows:" in text and "Adapter:" in text and "Feature level:" in text, text
        assert result.returncode == 0, (result.returncode, said(result))
        assert "No scene differs." in said(result), said(result)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_folder_that_is_a_file_is_refused_clearly():
    work = pathlib.Path(tempfile.mkdtemp(prefix="nivora-self-test-"))
    try:
        (work / "taken").write_text("not a folder")
        result = self_test(work, "taken", timeout=60)
        assert result.returncode == 2, (result.returncode, said(result))
        assert "is a file, not a folder" in said(result), said(result)
        assert (work / "taken").read_text() == "not a folder"
        missing = self_test(work, timeout=60)
        assert missing.returncode == 2 and "name the folder" in said(missing), said(missing)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_runs_beside_a_running_copy_with_warp():
    h.fresh_dev_data()
    running = h.start()
    work = pathlib.Path(tempfile.mkdtemp(prefix="nivora-self-test-"))
    try:
        h.wait_for_log("start, version", proc=running)
        result = self_test(work, "beside", "--warp")
        report = json.loads((work / "beside" / "report.json").read_text(encoding="utf-8"))
        assert report["warp"] is True and report["warp_asked"] is True, report
        assert "asked for with --warp" in (work / "beside" / "report.txt").read_text(encoding="utf-8")
        assert result.returncode == 0, (result.returncode, said(result))
        assert running.poll() is None, "the running copy ended"
        # The self-test took no part in the running copy's single-instance hand-over.
        assert not any("menu: open" in h.message_of(l) for l in h.log_lines())
    finally:
        assert h.stop(running) == 0
        shutil.rmtree(work, ignore_errors=True)
