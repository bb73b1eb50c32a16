"""Runs the end-to-end checks: the real nivora.exe under Wine on an X display.

Every function named check_* in the modules check_*.py here is one check; they run
one after another (they share the Wine prefix). The last line is the summary
"N passed, N failed".
"""
import importlib.util
import pathlib
import sys
import time
import traceback

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "scripts"))


def main() -> int:
    only = sys.argv[1] if len(sys.argv) > 1 else ""
    passed = failed = 0
    for path in sorted(HERE.glob("check_*.py")):
        spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        for name in sorted(n for n in dir(module) if n.startswith("check_")):
            full = f"{path.stem}.{name}"
            if only and only not in full:
                continue
            started = time.monotonic()
            try:
                getattr(module, name)()
            except Exception:
                failed += 1
                print(f"FAIL {full} ({time.monotonic() - started:.1f} s)")
                traceback.print_exc()
            else:
                passed += 1
                print(f"ok   {full} ({time.monotonic() - started:.1f} s)")
            sys.stdout.flush()
    print(f"e2e: {passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
