#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace tolva::platform::linuxdesktop {

// A window property as the clipboard moves it: its type, its format (8, 16 or 32) and its items packed at
// that width (Xlib hands 32-bit items over as longs; here they are 4 bytes each, in host order).
struct X11Property {
    Atom type = None;
    int format = 8;
    std::vector<std::byte> data;

    // Reads the whole property (optionally deleting it); none when it does not exist or is larger than
    // `cap` bytes. A round trip.
    static std::optional<X11Property> read(Display* display, Window window, Atom property, bool remove,
                                           std::size_t cap);
    // Replaces the property; `data` holds `format`-bit items packed as above. Only queues the request.
    static void write(Display* display, Window window, Atom property, Atom type, int format,
                      const std::byte* data, std::size_t size);
    static void writeAtoms(Display* display, Window window, Atom property, Atom type,
                           const std::vector<Atom>& atoms);

    std::vector<Atom> atoms() const;
};

}  // namespace tolva::platform::linuxdesktop
