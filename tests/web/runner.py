"""Runs test functions, each with the same arguments; prints a closing count."""
import sys
import traceback


def run(tests, *fixture, on_failure=None):
    """Returns (passed, failed); on_failure(test) is called after each failed one."""
    passed = failed = 0
    for t in tests:
        try:
            t(*fixture)
            passed += 1
            print("PASS", t.__name__, flush=True)
        except Exception:
            failed += 1
            print("FAIL", t.__name__, flush=True)
            traceback.print_exc()
            if on_failure:
                on_failure(t)
    return passed, failed


def finish(passed, failed):
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
