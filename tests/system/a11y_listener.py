#!/usr/bin/python3
"""Listens on the accessibility bus of a test desktop and writes one JSON line
per event of the program's windows to the file given: text inserted and
deleted, caret moves, focus, names and descriptions. Runs until killed.

    DBUS_SESSION_BUS_ADDRESS=... a11y_listener.py OUT
"""

import json
import sys
import time

import pyatspi

EVENTS = ["object:text-changed:insert", "object:text-changed:delete", "object:text-caret-moved",
          "object:state-changed:focused", "object:property-change:accessible-name",
          "object:property-change:accessible-description", "window:activate"]


def describe(obj):
    try:
        return {"role": obj.getRoleName(), "name": obj.name, "description": obj.description,
                "id": obj.accessibleId if hasattr(obj, "accessibleId") else ""}
    except Exception as e:  # an object already gone
        return {"role": "?", "name": "", "description": "", "error": str(e)}


def window_of(obj):
    try:
        while obj is not None and obj.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME,
                                                       pyatspi.ROLE_WINDOW):
            obj = obj.parent
    except Exception:
        return None
    return obj


def main():
    out = open(sys.argv[1], "a", buffering=1, encoding="utf-8")

    def on_event(event):
        try:
            app = event.source.getApplication()
            app_name = app.name if app else ""
        except Exception:
            app_name = ""
        if app_name != "tavela":
            return
        row = {"t": time.monotonic(), "type": event.type, "detail1": event.detail1, "detail2": event.detail2,
               "data": event.any_data if isinstance(event.any_data, (str, int)) else None,
               "source": describe(event.source)}
        window = window_of(event.source)
        if window is not None:
            row["window"] = describe(window)
        if event.type == "object:text-caret-moved" or event.type.startswith("object:text-changed"):
            try:
                text = event.source.queryText()
                row["caret"] = text.caretOffset
                if event.type == "object:text-caret-moved":
                    row["line"] = text.getTextAtOffset(event.detail1, pyatspi.TEXT_BOUNDARY_LINE_START)[0]
            except Exception:
                pass
        out.write(json.dumps(row, ensure_ascii=False) + "\n")

    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    out.write(json.dumps({"t": time.monotonic(), "type": "listening"}) + "\n")
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
