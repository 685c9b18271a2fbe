/*
 * An in-memory accessibility tree that answers the platform's calls from what a test has set up.
 * Nodes store a ready result for each attribute, either a value or an error, and the query methods
 * return it while recording what was asked. One mutex guards the tree and the records. Queries can
 * also cost time on a test clock, and a successful set is passed to the test's callback after the
 * mutex is released.
 */
#include "fakes/FakeAccessibility.hpp"

namespace tolva::fakes {

using platform::AXElementRef;
using platform::AXError;
using platform::AXResult;
using platform::AXValue;

// Parents hold their children and children their parent through shared pointers, so the nodes form
// cycles that would never be freed. Clearing the attributes breaks them.
FakeAccessibility::~FakeAccessibility() {
    for (auto& made : made_) {
        made->attributes.clear();
    }
    for (auto& [pid, app] : apps_) {
        app->attributes.clear();
    }
    systemWide_->attributes.clear();
}

FakeAccessibility::NodeRef FakeAccessibility::node(std::string name) {
    std::lock_guard lock(mutex_);
    return made_.emplace_back(std::make_shared<Node>(std::move(name)));
}

// Takes no lock itself, since both calls it makes lock the mutex on their own.
FakeAccessibility::NodeRef FakeAccessibility::node(std::string name, std::string role) {
    auto made = node(std::move(name));
    attribute(made, "AXRole", AXValue{std::move(role)});
    return made;
}

// Replaces whatever was stored under the name, including an error left by fail.
void FakeAccessibility::attribute(const NodeRef& node, std::string name, AXValue value) {
    std::lock_guard lock(mutex_);
    node->attributes[std::move(name)] = AXResult{AXError::success, std::move(value)};
}

void FakeAccessibility::fail(const NodeRef& node, std::string attribute, AXError error) {
    std::lock_guard lock(mutex_);
    node->attributes[std::move(attribute)] = AXResult{error, std::nullopt};
}

// A missing or failed AXChildren becomes an empty list first, which drops the error. If the
// attribute holds something other than an array, std::get throws. Adopting a child again appends
// it again, and a new parent replaces AXParent without taking the child off the old parent's list.
void FakeAccessibility::adopt(const NodeRef& parent, const NodeRef& child) {
    std::lock_guard lock(mutex_);
    auto& children = parent->attributes["AXChildren"];
    if (!children.value) {
        children.error = AXError::success;
        children.value.emplace().data.emplace<platform::AXArray>();
    }
    std::get<platform::AXArray>(children.value->data).emplace_back().data.emplace<AXElementRef>(child);
    child->attributes["AXParent"] = AXResult{AXError::success, AXValue{AXElementRef(parent)}};
}

// Creates the node on first use, so later calls with the same pid return the same one. These nodes
// are kept in apps_ and not in made_, which is why the destructor clears both.
FakeAccessibility::NodeRef FakeAccessibility::app(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto& app = apps_[pid];
    if (!app) {
        app = std::make_shared<Node>("app " + std::to_string(pid));
        app->pid = pid;
    }
    return app;
}

// Counts by attribute name across nodes, parameterized reads included. An attribute not read yet
// gives 0 without gaining an entry.
int FakeAccessibility::reads(std::string_view attribute) const {
    std::lock_guard lock(mutex_);
    auto found = reads_.find(attribute);
    return found == reads_.end() ? 0 : found->second;
}

std::vector<FakeAccessibility::Set> FakeAccessibility::sets() const {
    std::lock_guard lock(mutex_);
    return sets_;
}

std::vector<platform::AXRange> FakeAccessibility::rangesAsked() const {
    std::lock_guard lock(mutex_);
    return rangesAsked_;
}

std::map<std::string, double> FakeAccessibility::timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

// Called with the mutex held. Without a clock, calls take no time; with a cost of 10 ms, three
// reads move the clock by 30 ms.
void FakeAccessibility::spend() {
    if (clock) {
        clock->advance(costPerCall);
    }
}

// Throws std::bad_cast for an element that is not a Node.
const FakeAccessibility::Node& FakeAccessibility::of(const AXElementRef& element) {
    // Every element handed out comes from this fake.
    return dynamic_cast<const Node&>(*element);
}

AXResult FakeAccessibility::copyAttributeValue(const AXElementRef& element, std::string_view attribute) {
    std::lock_guard lock(mutex_);
    spend();
    // Counted before the lookup, so reads of unsupported attributes show up too.
    ++reads_[std::string(attribute)];
    const auto& node = of(element);
    auto found = node.attributes.find(attribute);
    if (found == node.attributes.end()) {
        return {AXError::attributeUnsupported, std::nullopt};
    }
    return found->second;
}

AXResult FakeAccessibility::copyParameterizedAttributeValue(const AXElementRef& element,
                                                            std::string_view attribute,
                                                            const AXValue& parameter) {
    std::lock_guard lock(mutex_);
    spend();
    ++reads_[std::string(attribute)];
    auto* range = std::get_if<platform::AXRange>(&parameter.data);
    if (attribute != "AXStringForRange" || !range) {
        return {AXError::illegalArgument, std::nullopt};
    }
    // Only well-formed requests get this far. The lookup needs the exact pair: a string stored for
    // location 0, length 10 does not answer location 0, length 5.
    rangesAsked_.push_back(*range);
    const auto& node = of(element);
    auto found = node.stringsForRange.find({range->location, range->length});
    if (found == node.stringsForRange.end()) {
        return {AXError::noValue, std::nullopt};
    }
    return {AXError::success, AXValue{found->second}};
}

AXError FakeAccessibility::isAttributeSettable(const AXElementRef& element, std::string_view attribute,
                                               bool& settable) {
    std::lock_guard lock(mutex_);
    spend();
    const auto& node = of(element);
    // An attribute stored as an error counts as settable too, because only its presence is
    // checked.
    settable = node.attributes.contains(attribute);  // a set may still fail: see `setErrors`
    return AXError::success;
}

// Logs the attempt before looking for an injected error, so failed sets are recorded as well. The
// value is not stored: later reads change only if the callback changes the node.
AXError FakeAccessibility::setAttributeValue(const AXElementRef& element, std::string_view attribute,
                                             const AXValue& value) {
    {
        std::lock_guard lock(mutex_);
        spend();
        const auto& node = of(element);
        sets_.push_back({node.name, std::string(attribute)});
        if (auto error = node.setErrors.find(attribute); error != node.setErrors.end()) {
            return error->second;
        }
    }
    // The lock ended with the block above, so the callback can use methods such as attribute,
    // which take the mutex themselves.
    if (onSet) {
        // The nodes are the fake's own: handing one back writable is what the test set it up for.
        onSet(std::const_pointer_cast<Node>(std::static_pointer_cast<const Node>(element)), attribute, value);
    }
    return AXError::success;
}

AXError FakeAccessibility::pid(const AXElementRef& element, std::int32_t& pid) {
    std::lock_guard lock(mutex_);
    spend();
    const auto& node = of(element);
    // Nodes made by app carry a pid from the start; for a node without one the output argument is
    // left untouched.
    if (!node.pid) {
        return AXError::cannotComplete;
    }
    pid = *node.pid;
    return AXError::success;
}

AXError FakeAccessibility::setMessagingTimeout(const AXElementRef& element, double seconds) {
    std::lock_guard lock(mutex_);
    // Keyed by node name, so nodes sharing a name share an entry and the latest timeout wins.
    timeouts_[of(element).name] = seconds;
    return AXError::success;
}

}  // namespace tolva::fakes
