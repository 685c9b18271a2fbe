#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Accessibility.hpp"
#include "platform/linux/AccessibilityBus.hpp"
#include "platform/linux/AtspiConnection.hpp"
#include "platform/linux/AtspiElement.hpp"
#include "platform/linux/AtspiRoles.hpp"
#include "platform/linux/AtspiTarget.hpp"

namespace tolva::platform::linuxdesktop {

// Other applications' accessibility trees over the AT-SPI D-Bus interfaces of the accessibility bus.
//
// Why this is safe from two threads at once: every call is a GDBus method call on one private
// connection, and GDBus connections are thread-safe (a synchronous call waits on a context of its own,
// the connection's worker thread reads the replies). No AT-SPI client library is used, so there is no
// cache shared behind our back; the only state of our own is the connection link (taken under the
// connection's lock), the pids of bus names (under `mutex_`) and the elements' atomic timeouts and locked
// bus names. No call holds a lock while it waits for the bus.
//
// Bounds: every operation waits for the bus at most the messaging timeout of its element (that of the
// system-wide element when the element has none; 0.25 s at first): all the D-Bus calls one operation
// makes share that one deadline, and calls that do not depend on each other go out together. Failures
// are AXError values; nothing is logged.
//
// The focused element of an application is found by a FOCUSED-state search (Collection GetMatches)
// inside the application's ACTIVE window at the time of the call; it follows a switch of windows with no
// state to keep.
class AtspiAccessibility final : public Accessibility {
  public:
    static constexpr double defaultTimeout = 0.25;

    explicit AtspiAccessibility(AccessibilityBus& bus);

    // Returns once the accessibility bus's address is known and a connection to it was made or failed,
    // or at `deadline`.
    void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) override;

    AXElementRef systemWide() override;
    AXElementRef application(std::int32_t pid) override;
    AXResult copyAttributeValue(const AXElementRef& element, std::string_view attribute) override;
    AXResult copyParameterizedAttributeValue(const AXElementRef& element, std::string_view attribute,
                                             const AXValue& parameter) override;
    AXError isAttributeSettable(const AXElementRef& element, std::string_view attribute,
                                bool& settable) override;
    AXError setAttributeValue(const AXElementRef& element, std::string_view attribute,
                              const AXValue& value) override;
    AXError pid(const AXElementRef& element, std::int32_t& pid) override;
    AXError setMessagingTimeout(const AXElementRef& element, double seconds) override;

  private:
    // One operation's view of the bus: the connection it holds and the deadline of all its calls.
    struct Operation {
        AtspiConnection::Link link;
        std::chrono::steady_clock::time_point deadline;
        AtspiTarget target(std::string busName, std::string path) const {
            return AtspiTarget{link.connection.get(), std::move(busName), std::move(path), deadline};
        }
    };
    struct Role {
        std::uint32_t role = 0;
        AtspiRoles::States states;
    };
    using Objects = std::vector<std::pair<std::string, std::string>>;

    Operation begin(const AtspiElement& element);
    // Resolves the element's bus name on the operation's connection.
    AXError locate(const AtspiElement& element, Operation& operation, AtspiTarget& target);
    AXResult read(const AtspiElement& element, std::string_view attribute);
    AXResult systemWideAttribute(std::string_view attribute);

    static AXError roleOf(const AtspiTarget& target, Role& role);
    static std::vector<AXError> rolesOf(const Operation& operation, const Objects& objects,
                                        std::vector<Role>& roles);
    static AXError children(const AtspiTarget& target, Objects& objects);
    static AXResult parent(const AtspiTarget& target);
    static AXResult url(const AtspiTarget& target);
    AXError windows(const Operation& operation, const AtspiTarget& application, Objects& windows,
                    std::optional<std::size_t>& active);
    AXResult focusedElement(const Operation& operation, const AtspiTarget& application);
    AXResult focusedApplication(const Operation& operation);
    // The pids of `names` on the operation's connection, -1 where it cannot be read.
    std::vector<std::int32_t> pidsOf(const Operation& operation, const std::vector<std::string>& names);

    static AXValue elementValue(const std::string& busName, const std::string& path);
    static AXValue array(const Objects& objects);

    AccessibilityBus& bus_;
    AtspiConnection connection_;
    std::atomic<double> timeout_ = defaultTimeout;

    std::mutex mutex_;
    // Unique bus names are never reused on one bus, so their pids stay right for that connection.
    std::map<std::pair<std::uint64_t, std::string>, std::int32_t> pids_;
};

}  // namespace tolva::platform::linuxdesktop
