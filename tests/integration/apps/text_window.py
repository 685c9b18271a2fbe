#!/usr/bin/python3
"""A small GTK window for the integration tests: one focused text field whose text is reported.

Usage: text_window.py [entry|password|textview] [CLASS]
CLASS names the program, and with it the window class (WM_CLASS "CLASS", "Class").
Prints "ready" once the field has focus, then "text <JSON string>" after every change of its text.
"""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

kind = sys.argv[1] if len(sys.argv) > 1 else "entry"
if len(sys.argv) > 2:
    GLib.set_prgname(sys.argv[2])
    Gdk.set_program_class(sys.argv[2][:1].upper() + sys.argv[2][1:])
window = Gtk.Window(title="tolva test " + kind)
window.set_default_size(400, 200)
window.connect("destroy", Gtk.main_quit)

if kind == "textview":
    field = Gtk.TextView()
    buffer = field.get_buffer()

    def text():
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)

    buffer.connect("changed", lambda *_: report())
else:
    field = Gtk.Entry()
    if kind == "password":
        field.set_visibility(False)

    def text():
        return field.get_text()

    field.connect("changed", lambda *_: report())


def report():
    print("text " + json.dumps(text()), flush=True)


window.add(field)
window.show_all()
window.present()
field.grab_focus()


def announce():
    print("ready", flush=True)
    return False


GLib.timeout_add(300, announce)
Gtk.main()
