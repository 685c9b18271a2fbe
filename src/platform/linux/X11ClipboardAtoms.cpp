/*
 * Translates between X11 atoms and their names for the clipboard. A fixed set is interned in one
 * request and also seeds the name cache, which later lookups of content types extend one by one.
 * The reverse lookup asks the server each time and does not use the cache.
 */
#include "platform/linux/X11ClipboardAtoms.hpp"

#include <array>

namespace tolva::platform::linuxdesktop {

X11ClipboardAtoms X11ClipboardAtoms::intern(Display* display) {
    X11ClipboardAtoms atoms;
    atoms.display = display;
    // Slots and names are matched by position alone: a new atom needs an entry at the same index
    // in both arrays and a larger size in all three.
    std::array<Atom*, 21> slots{&atoms.clipboard,      &atoms.clipboardManager,
                                &atoms.targets,        &atoms.timestamp,
                                &atoms.multiple,       &atoms.saveTargets,
                                &atoms.deleteTarget,   &atoms.insertSelection,
                                &atoms.insertProperty, &atoms.incr,
                                &atoms.atom,           &atoms.atomPair,
                                &atoms.integer,        &atoms.utf8String,
                                &atoms.textPlainUtf8,  &atoms.textPlain,
                                &atoms.string,         &atoms.text,
                                &atoms.transient,      &atoms.stamp,
                                &atoms.saveList};
    std::array<const char*, 21> names{"CLIPBOARD",
                                      "CLIPBOARD_MANAGER",
                                      "TARGETS",
                                      "TIMESTAMP",
                                      "MULTIPLE",
                                      "SAVE_TARGETS",
                                      "DELETE",
                                      "INSERT_SELECTION",
                                      "INSERT_PROPERTY",
                                      "INCR",
                                      "ATOM",
                                      "ATOM_PAIR",
                                      "INTEGER",
                                      "UTF8_STRING",
                                      "text/plain;charset=utf-8",
                                      "text/plain",
                                      "STRING",
                                      "TEXT",
                                      "x-kde-passwordManagerHint",
                                      "TOLVA_CLIPBOARD_STAMP",
                                      "TOLVA_CLIPBOARD_SAVE"};
    std::array<Atom, 21> values{};
    // False asks the server to create the atoms that do not exist yet.
    XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                 values.data());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        *slots[i] = values[i];
        // Seeding the cache lets of() answer for these names, such as "UTF8_STRING", without a
        // round trip.
        atoms.cache[names[i]] = values[i];
    }
    return atoms;
}

Atom X11ClipboardAtoms::of(const std::string& name) {
    if (auto found = cache.find(name); found != cache.end()) {
        return found->second;
    }
    Atom value = XInternAtom(display, name.c_str(), False);
    // A failed request is not cached, so the next call for the same name asks the server again.
    if (value != None) {
        cache[name] = value;
    }
    return value;
}

std::vector<std::string> X11ClipboardAtoms::names(const std::vector<Atom>& atoms) {
    // The result keeps the length and order of the input, so callers can pair both by index; names
    // that can't be found stay empty.
    std::vector<std::string> result(atoms.size());
    if (atoms.empty()) {
        return result;
    }
    std::vector<char*> texts(atoms.size(), nullptr);
    // A single bad atom fails the whole request: then each is asked for on its own.
    if (XGetAtomNames(display, const_cast<Atom*>(atoms.data()), static_cast<int>(atoms.size()),
                      texts.data()) == 0) {
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            // None is no atom the server could name, and asking for it would only raise an X
            // error.
            texts[i] = atoms[i] == None ? nullptr : XGetAtomName(display, atoms[i]);
        }
    }
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (texts[i] != nullptr) {
            // The text is copied before it is freed, because Xlib allocated it.
            result[i] = texts[i];
            XFree(texts[i]);
        }
    }
    return result;
}

// None counts as meta too, so an absent atom is not taken for content. Of TARGETS, TIMESTAMP and
// UTF8_STRING, only the last returns false.
bool X11ClipboardAtoms::isMeta(Atom target) const {
    return target == None || target == targets || target == timestamp || target == multiple ||
           target == saveTargets || target == deleteTarget || target == insertSelection ||
           target == insertProperty || target == incr || target == clipboardManager;
}

}  // namespace tolva::platform::linuxdesktop
