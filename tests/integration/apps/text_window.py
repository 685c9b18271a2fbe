#!/usr/bin/python3
"""A small GTK window for the integration tests: one focused text field whose text is reported.

Usage: text_window.py [entry|password|textview] [CLASS] [--text TEXT] [--select START END] [--title TITLE]
CLASS names the program, and with it the window class (WM_CLASS "CLASS", "Class").
--text fills the field; --select selects code points START to END (START = END puts the caret there).
Prints "ready" once the field has focus, then "text <JSON string>" after every change of its text.
"""
import argparse
import json

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("kind", nargs="?", default="entry", choices=["entry", "password", "textview"])
parser.add_argument("program_class", nargs="?")
parser.add_argument("--text", default="")
parser.add_argument("--select", nargs=2, type=int, metavar=("START", "END"))
parser.add_argument("--title")
options = parser.parse_args()

kind = options.kind
if options.program_class:
    GLib.set_prgname(options.program_class)
    Gdk.set_program_class(options.program_class[:1].upper() + options.program_class[1:])
window = Gtk.Window(title=options.title or "tolva test " + kind)
window.set_default_size(400, 200)
window.connect("destroy", Gtk.main_quit)

if kind == "textview":
    field = Gtk.TextView()
    buffer = field.get_buffer()
    buffer.set_text(options.text)

    def text():
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)

    def select(start, end):
        buffer.select_range(buffer.get_iter_at_offset(start), buffer.get_iter_at_offset(end))

    buffer.connect("changed", lambda *_: report())
else:
    field = Gtk.Entry()
    if kind == "password":
        field.set_visibility(False)
    field.set_text(options.text)

    def text():
        return field.get_text()

    def select(start, end):
        # An entry keeps the caret at the end of the selection it is given.
        field.select_region(start, end)

    field.connect("changed", lambda *_: report())


def report():
    print("text " + json.dumps(text()), flush=True)


window.add(field)
window.show_all()
window.present()
field.grab_focus()


def announce():
    if options.select:
        select(*options.select)
    print("ready", flush=True)
    return False


GLib.timeout_add(300, announce)
Gtk.main()
