/*
 * Reads and writes window properties, hiding how Xlib passes 32-bit items: as C longs, which take
 * 8 bytes each on 64-bit Linux. `data` holds them packed at 4 bytes, so `read` narrows, `write`
 * widens and `atoms` unpacks.
 */
#include "platform/linux/X11Property.hpp"

#include <X11/Xatom.h>

#include <cstdint>
#include <cstring>

namespace tolva::platform::linuxdesktop {

// Gives nullopt when the call fails, the property does not exist or it exceeds `cap`; an existing
// empty property gives a value with no data. With `remove`, the server deletes the property only
// if this read reached its end, so one with bytes left over stays.
std::optional<X11Property> X11Property::read(Display* display, Window window, Atom property, bool remove,
                                             std::size_t cap) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* items = nullptr;
    // Lengths are in 32-bit units: one more than the cap tells a property that is too large.
    const long length = static_cast<long>(cap / 4 + 1);
    if (XGetWindowProperty(display, window, property, 0, length, remove ? True : False, AnyPropertyType,
                           &type, &format, &count, &after, &items) != Success) {
        return std::nullopt;
    }
    std::optional<X11Property> result;
    if (type != None && after == 0) {
        X11Property value;
        value.type = type;
        value.format = format;
        const std::size_t width = static_cast<std::size_t>(format) / 8;
        if (width == 1 || width == 2) {
            value.data.resize(count * width);
            if (count > 0) {
                std::memcpy(value.data.data(), items, count * width);
            }
        } else if (width == 4) {
            value.data.resize(count * 4);
            const auto* longs = reinterpret_cast<const long*>(items);
            // Three items take 24 bytes in Xlib's array and 12 in `data`.
            for (unsigned long i = 0; i < count; ++i) {
                const auto item = static_cast<std::uint32_t>(longs[i]);
                std::memcpy(value.data.data() + i * 4, &item, 4);
            }
        }
        if (value.data.size() <= cap) {
            result = std::move(value);
        }
    }
    if (items != nullptr) {
        XFree(items);
    }
    return result;
}

void X11Property::write(Display* display, Window window, Atom property, Atom type, int format,
                        const std::byte* data, std::size_t size) {
    if (format == 32) {
        // Passing the packed bytes directly would make Xlib read past their end, as it expects a
        // long for each item.
        std::vector<long> longs(size / 4);
        for (std::size_t i = 0; i < longs.size(); ++i) {
            std::uint32_t item;
            std::memcpy(&item, data + i * 4, 4);
            longs[i] = static_cast<long>(item);
        }
        XChangeProperty(display, window, property, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(longs.data()), static_cast<int>(longs.size()));
        return;
    }
    const int width = format / 8;
    // The length counts items, not bytes: 10 bytes of format 16 are 5 items.
    XChangeProperty(display, window, property, type, format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data), static_cast<int>(size) / width);
}

void X11Property::writeAtoms(Display* display, Window window, Atom property, Atom type,
                             const std::vector<Atom>& atoms) {
    // Atom is an unsigned long, so the vector already has the layout Xlib expects and needs no
    // widening.
    XChangeProperty(display, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

std::vector<Atom> X11Property::atoms() const {
    std::vector<Atom> result;
    if (format != 32) {
        return result;
    }
    // An incomplete item at the end is ignored: 10 bytes give 2 atoms.
    for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
        std::uint32_t item;
        std::memcpy(&item, data.data() + i, 4);
        result.push_back(item);
    }
    return result;
}

}  // namespace tolva::platform::linuxdesktop
