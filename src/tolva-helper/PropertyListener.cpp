/*
 * Ties one hardware listener registration to an object's lifetime; the id is the only state that
 * changes, and 0 means nothing is registered.
 */
#include "tolva-helper/PropertyListener.hpp"

#include <utility>

namespace tolva::app {

PropertyListener::PropertyListener(platform::AudioHardware& hardware, platform::AudioObjectID object,
                                   std::uint32_t selector, std::uint32_t scope, platform::TaskRunner& queue,
                                   std::function<void()> handler)
    : hardware_(hardware), object_(object) {
    id_ = hardware_.addPropertyListener(object, {selector, scope, 0}, queue, std::move(handler));
}

PropertyListener::~PropertyListener() {
    remove();
}

void PropertyListener::remove() {
    if (id_ != 0) {
        // The id becomes 0 as it is handed over, so the destructor's call after an explicit
        // `remove` finds nothing to do.
        hardware_.removePropertyListener(std::exchange(id_, 0));
    }
}

}  // namespace tolva::app
