#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "helper/ipc/HelperToElectron.hpp"
#include "platform/SerialQueue.hpp"

namespace tolva::app {

// The only writer of events. `send` may be called from any thread and returns at once: encoding and
// writing happen on the serial queue "tolva.helper.stdout", one whole line per event, in the order the
// events were sent. An event that cannot be encoded, or a write that fails, logs one error line and ends
// the process at once with status 0: that is how the helper notices that the host has gone away.
class Output {
  public:
    // Writes every byte of one line or returns the failure's description.
    using Writer = std::function<std::optional<std::string>(std::string_view line)>;
    using Exit = std::function<void()>;

    // Standard output, and `_exit(0)` on failure.
    Output();
    // For tests: another destination and another way to end.
    Output(Writer writer, Exit exit);

    void send(helper::ipc::HelperToElectron event);

    // Returns once every event sent before the call has been written (or has failed). Never call it from
    // the output queue itself.
    void flush();

  private:
    void write(const helper::ipc::HelperToElectron& event);

    Writer writer_;
    Exit exit_;
    bool failed_ = false;                                 // only touched on the queue
    platform::SerialQueue queue_{"tolva.helper.stdout"};  // last: its thread stops before the rest goes
};

}  // namespace tolva::app
