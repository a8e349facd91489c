"""What the screen-reader checks share: the test program as pyatspi finds it on the session's bus."""

import sys
import time

import pyatspi

# A call into a program on a loaded computer answers late: each waits up to 20 s for its reply
# (the library's own wait is 0.8 s once the program has been up 15 s); the checks' own time
# limits still bound the whole walk.
CALL_TIMEOUT_MS = 20000
pyatspi.setTimeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)


def find_app(missing="the program never appeared on the accessibility bus", name="vevuvez", seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    sys.exit(missing)
