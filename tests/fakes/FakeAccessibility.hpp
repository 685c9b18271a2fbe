#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/ManualClock.hpp"
#include "platform/Accessibility.hpp"

namespace tolva::fakes {

// An accessibility tree in memory. Nodes carry attribute values or per-attribute errors (an attribute not
// given reads as `attributeUnsupported`); sets succeed unless an error is given for them; every read and
// set is counted per attribute. With `clock` and `costPerCall` given, each call moves the virtual clock, so
// a search can run out of time. Safe to call from the browser-URL queue while the test thread waits.
class FakeAccessibility final : public platform::Accessibility {
  public:
    class Node final : public platform::AXElement {
      public:
        explicit Node(std::string nodeName) : name(std::move(nodeName)) {}
        const std::string name;
        std::optional<std::int32_t> pid;
        std::map<std::string, platform::AXResult, std::less<>> attributes;
        std::map<std::string, platform::AXError, std::less<>> setErrors;
        // "AXStringForRange": the text of each range asked for.
        std::map<std::pair<std::int64_t, std::int64_t>, std::string> stringsForRange;
    };
    using NodeRef = std::shared_ptr<Node>;

    struct Set {
        std::string node;
        std::string attribute;
        bool operator==(const Set&) const = default;
    };

    // Parents and children hold each other: the fake breaks those cycles when it goes.
    ~FakeAccessibility() override;

    ManualClock* clock = nullptr;
    // Runs after every set that succeeded, outside the fake's lock, as the application would act on it.
    std::function<void(const NodeRef& node, std::string_view attribute, const platform::AXValue& value)>
        onSet;
    std::chrono::nanoseconds costPerCall{0};

    NodeRef node(std::string name);
    // A node with the given role.
    NodeRef node(std::string name, std::string role);
    void attribute(const NodeRef& node, std::string name, platform::AXValue value);
    void fail(const NodeRef& node, std::string attribute, platform::AXError error);
    // Appends `child` to the parent's "AXChildren" and makes the parent its "AXParent".
    void adopt(const NodeRef& parent, const NodeRef& child);
    // The application element of `pid`, created on first use.
    NodeRef app(std::int32_t pid);
    const NodeRef& desktop() const { return systemWide_; }

    int reads(std::string_view attribute) const;
    // Every successful or failed set, in order.
    std::vector<Set> sets() const;
    std::vector<platform::AXRange> rangesAsked() const;
    // The messaging timeouts set, by node name.
    std::map<std::string, double> timeouts() const;

    platform::AXElementRef systemWide() override { return systemWide_; }
    platform::AXElementRef application(std::int32_t pid) override { return app(pid); }
    platform::AXResult copyAttributeValue(const platform::AXElementRef& element,
                                          std::string_view attribute) override;
    platform::AXResult copyParameterizedAttributeValue(const platform::AXElementRef& element,
                                                       std::string_view attribute,
                                                       const platform::AXValue& parameter) override;
    platform::AXError isAttributeSettable(const platform::AXElementRef& element, std::string_view attribute,
                                          bool& settable) override;
    platform::AXError setAttributeValue(const platform::AXElementRef& element, std::string_view attribute,
                                        const platform::AXValue& value) override;
    platform::AXError pid(const platform::AXElementRef& element, std::int32_t& pid) override;
    platform::AXError setMessagingTimeout(const platform::AXElementRef& element, double seconds) override;

  private:
    void spend();
    static const Node& of(const platform::AXElementRef& element);

    mutable std::mutex mutex_;
    NodeRef systemWide_ = std::make_shared<Node>("system-wide");
    std::map<std::int32_t, NodeRef> apps_;
    std::vector<NodeRef> made_;
    std::map<std::string, int, std::less<>> reads_;
    std::vector<Set> sets_;
    std::vector<platform::AXRange> rangesAsked_;
    std::map<std::string, double> timeouts_;
};

}  // namespace tolva::fakes
