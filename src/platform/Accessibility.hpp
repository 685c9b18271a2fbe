#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolva::platform {

// Other applications' accessibility trees, in the shape the context reader and the paster rely on: elements
// with named attributes ("AXRole", "AXValue", "AXChildren", "AXURL", "AXSelectedTextRange" ...), read and
// sometimes written, each call answered within the messaging timeout or failed.
//
// Roles and attribute names are those of the accessibility vocabulary the components were written for; a
// backend maps its own toolkit's roles and properties onto them (for example a single-line text entry is
// "AXTextField", a web document "AXWebArea"). Text offsets and lengths are UTF-16 code units.
//
// Threads: every operation may be called from any thread, also from two at once (the main thread and the
// browser-URL queue); none blocks its caller longer than the element's messaging timeout.

// One node of an application's tree. The application element of a process stands for the whole process;
// the system-wide element answers "AXFocusedApplication". Backends subclass it; components only pass it on.
class AXElement {
  public:
    virtual ~AXElement() = default;
};
using AXElementRef = std::shared_ptr<const AXElement>;

// A text range in UTF-16 code units.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AXRange&) const = default;
};

// A URL object, as distinct from a string that holds one (an attribute may give either).
struct AXURL {
    std::string absoluteString;
    bool operator==(const AXURL&) const = default;
};

struct AXValue;
using AXArray = std::vector<AXValue>;

// One attribute value: a string, an element, a range, a URL, a boolean, a number, or an array of values.
struct AXValue {
    std::variant<std::string, AXElementRef, AXRange, AXURL, bool, double, AXArray> data;
};

// Outcome of a call; anything but `success` means the value is not there (no such attribute, no answer
// in time, no permission ...).
enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidElement = -25202,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    notImplemented = -25208,
    apiDisabled = -25211,
    noValue = -25212,
};

struct AXResult {
    AXError error = AXError::failure;
    std::optional<AXValue> value;  // on success; may still be absent
};

class Accessibility {
  public:
    virtual ~Accessibility() = default;

    // The element that answers for the whole desktop ("AXFocusedApplication").
    virtual AXElementRef systemWide() = 0;
    // The application element of process `pid`.
    virtual AXElementRef application(std::int32_t pid) = 0;

    virtual AXResult copyAttributeValue(const AXElementRef& element, std::string_view attribute) = 0;
    // For example "AXStringForRange" with an `AXRange` parameter.
    virtual AXResult copyParameterizedAttributeValue(const AXElementRef& element, std::string_view attribute,
                                                     const AXValue& parameter) = 0;
    virtual AXError isAttributeSettable(const AXElementRef& element, std::string_view attribute,
                                        bool& settable) = 0;
    virtual AXError setAttributeValue(const AXElementRef& element, std::string_view attribute,
                                      const AXValue& value) = 0;
    // The process the element belongs to.
    virtual AXError pid(const AXElementRef& element, std::int32_t& pid) = 0;
    // How long calls on `element` (on the system-wide element: every call) may wait for an answer.
    virtual AXError setMessagingTimeout(const AXElementRef& element, double seconds) = 0;

    // A backend that connects in the background: returns once it has, or at `deadline`. Used once, at
    // start-up.
    virtual void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

}  // namespace tolva::platform
