"""What the screen-reader checks share: the test program as pyatspi finds it on the session's bus."""

import sys
import time

import pyatspi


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
