#pragma once

#include <X11/Xlib.h>

#include <map>
#include <string>
#include <vector>

namespace tolva::platform::linuxdesktop {

// The atoms the clipboard works with, interned in one round trip when a connection is set up, and a cache
// of the atoms of content types, interned on first use. Confined to the clipboard's thread.
struct X11ClipboardAtoms {
    Atom clipboard = None;
    Atom clipboardManager = None;
    Atom targets = None;
    Atom timestamp = None;
    Atom multiple = None;
    Atom saveTargets = None;
    Atom deleteTarget = None;
    Atom insertSelection = None;
    Atom insertProperty = None;
    Atom incr = None;
    Atom atom = None;
    Atom atomPair = None;
    Atom integer = None;
    Atom utf8String = None;
    Atom textPlainUtf8 = None;
    Atom textPlain = None;
    Atom string = None;
    Atom text = None;
    Atom transient = None;
    // Properties of the clipboard's own windows.
    Atom stamp = None;     // appended to for a server timestamp
    Atom saveList = None;  // the targets a clipboard manager is asked to save

    static X11ClipboardAtoms intern(Display* display);

    // A content type's atom (a round trip the first time).
    Atom of(const std::string& name);
    // The names of `atoms` in one round trip; an unknown atom gives an empty name.
    std::vector<std::string> names(const std::vector<Atom>& atoms);
    // Targets that describe the selection instead of holding its data: never read as content.
    bool isMeta(Atom target) const;

    Display* display = nullptr;
    std::map<std::string, Atom> cache;
};

}  // namespace tolva::platform::linuxdesktop
