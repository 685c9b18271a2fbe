/*
 * Answers questions about AX elements and attributes by translating them into D-Bus calls on the
 * accessibility bus. A request that needs the bus starts with `begin`, which fixes one deadline
 * and one connection for all its calls; `locate` then turns the element into a bus name and object
 * path, and the resulting target goes to the text helpers or to the role, tree and window queries
 * here. Failures travel back as `AXError` values. Concurrent requests share the default timeout
 * and a cache of process ids, the latter guarded by `mutex_`.
 */
#include "platform/linux/AtspiAccessibility.hpp"

#include <gio/gio.h>

#include "platform/linux/AtspiBatch.hpp"
#include "platform/linux/AtspiText.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* registryName = AtspiCall::registryName;
// The path AT-SPI uses for "no object"; lists skip it and single answers turn it into `noValue`.
constexpr const char* nullPath = "/org/a11y/atspi/null";

AXResult failed(AXError error) {
    return AXResult{error, std::nullopt};
}

AXResult success(AXValue value) {
    return AXResult{AXError::success, std::move(value)};
}

// Gives null for an empty reference or an element of another implementation; the public methods
// answer that with `illegalArgument`.
std::shared_ptr<const AtspiElement> atspiElement(const AXElementRef& element) {
    return std::dynamic_pointer_cast<const AtspiElement>(element);
}

// Unpacks the state set, which arrives as an array of 32-bit words. Words beyond the size of
// `states.words` are read but dropped, so a longer reply can't write past the array.
AtspiRoles::States statesOf(GVariant* reply) {
    AtspiRoles::States states;
    GVariantIter* words = nullptr;
    g_variant_get(reply, "(au)", &words);
    std::uint32_t word = 0;
    std::size_t index = 0;
    while (g_variant_iter_next(words, "u", &word)) {
        if (index < states.words.size()) {
            states.words[index++] = word;
        }
    }
    g_variant_iter_free(words);
    return states;
}

// The switches of web content: no attribute here; web content is exposed once the bus is enabled, which
// setting "AXManualAccessibility" does.
bool isWebSwitch(std::string_view attribute) {
    return attribute == "AXManualAccessibility" || attribute == "AXEnhancedUserInterface";
}

}  // namespace

// Keeps a reference to `bus`, which therefore has to outlive this object.
AtspiAccessibility::AtspiAccessibility(AccessibilityBus& bus) : bus_(bus), connection_(bus) {}

void AtspiAccessibility::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    connection_.waitForFirstAnswer(deadline);
}

AXElementRef AtspiAccessibility::systemWide() {
    return AtspiElement::systemWide();
}

AXElementRef AtspiAccessibility::application(std::int32_t pid) {
    return AtspiElement::application(pid);
}

// An element's own timeout wins if it is above 0, otherwise the shared one applies. The deadline
// is a point in time, not a limit per call: with 0.25 s, finding the application and reading its
// attribute share the same 250 ms.
AtspiAccessibility::Operation AtspiAccessibility::begin(const AtspiElement& element) {
    double seconds = element.timeout() > 0 ? element.timeout() : timeout_.load();
    Operation operation;
    operation.deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    // The connection and its generation are taken once, so a reconnect halfway doesn't mix names
    // of two buses within a request.
    operation.link = connection_.current();
    return operation;
}

// Finds where the element lives on the bus and fills `target`, which is left alone on failure.
// Most elements know their bus name; an application made from a process id may have to be searched
// for among the registry's children.
AXError AtspiAccessibility::locate(const AtspiElement& element, Operation& operation, AtspiTarget& target) {
    if (!operation.link.connection) {
        return AXError::apiDisabled;
    }
    // Asked for the current generation, because a unique name handed out by one bus means nothing
    // on the next.
    std::string name = element.busName(operation.link.generation);
    if (name.empty() && element.kind() == AtspiElement::Kind::application && element.pid() > 0) {
        Objects applications;
        AXError error = children(operation.target(registryName, AtspiElement::rootPath), applications);
        if (error != AXError::success) {
            return error;
        }
        std::vector<std::string> names;
        for (const auto& application : applications) {
            names.push_back(application.first);
        }
        auto pids = pidsOf(operation, names);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (pids[i] == element.pid()) {
                name = names[i];
                // Remembered with the generation, so later requests on this connection skip the
                // search.
                element.setBusName(name, operation.link.generation);
                break;
            }
        }
    }
    // Reached when no registered application has this process id, or when the element has no name
    // and can't be searched for.
    if (name.empty()) {
        return AXError::invalidElement;
    }
    target = operation.target(name, element.path());
    return AXError::success;
}

// Returns one process id for each name, in the same order, with -1 where the bus gave none. Known
// names come from the cache and the rest are asked together.
std::vector<std::int32_t> AtspiAccessibility::pidsOf(const Operation& operation,
                                                     const std::vector<std::string>& names) {
    std::vector<std::int32_t> pids(names.size(), -1);
    std::vector<std::size_t> unknown;
    {
        // The lock covers the lookup and is released before the calls below, so a slow bus doesn't
        // hold up other threads. Two threads may then ask for the same name, which costs a call
        // but stores the same answer.
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto found = pids_.find({operation.link.generation, names[i]});
            if (found != pids_.end()) {
                pids[i] = found->second;
            } else {
                unknown.push_back(i);
            }
        }
    }
    if (unknown.empty()) {
        return pids;
    }
    std::vector<AtspiCall> calls;
    for (std::size_t i : unknown) {
        calls.push_back(AtspiCall{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", names[i].c_str()),
                                  "(u)"});
    }
    auto replies = AtspiCall::runAll(operation.link.connection.get(), std::move(calls), operation.deadline);
    std::lock_guard lock(mutex_);
    // Reply `k` belongs to name `unknown[k]`. With three names of which the second is cached,
    // `unknown` is {0, 2} and the second reply fills `pids[2]`.
    for (std::size_t k = 0; k < unknown.size(); ++k) {
        // A failure leaves -1 and isn't cached, so the next request asks again.
        if (replies[k].error != AXError::success) {
            continue;
        }
        std::uint32_t pid = 0;
        g_variant_get(replies[k].value.get(), "(u)", &pid);
        pids[unknown[k]] = static_cast<std::int32_t>(pid);
        // The generation is part of the key because a new bus may give the same name to another
        // process.
        pids_[{operation.link.generation, names[unknown[k]]}] = static_cast<std::int32_t>(pid);
    }
    return pids;
}

AXResult AtspiAccessibility::copyAttributeValue(const AXElementRef& element, std::string_view attribute) {
    auto atspi = atspiElement(element);
    if (!atspi) {
        return failed(AXError::illegalArgument);
    }
    if (isWebSwitch(attribute)) {
        return failed(AXError::attributeUnsupported);
    }
    return read(*atspi, attribute);
}

// Dispatches on the attribute name. The system-wide element is dealt with first since it has no
// place on the bus to locate; after that come attributes of any element, then those of
// applications alone.
AXResult AtspiAccessibility::read(const AtspiElement& element, std::string_view attribute) {
    Operation operation = begin(element);
    if (element.kind() == AtspiElement::Kind::systemWide) {
        // Checked before the attribute, so even the constant role below is refused while there is
        // no connection.
        if (!operation.link.connection) {
            return failed(AXError::apiDisabled);
        }
        if (attribute == "AXFocusedApplication") {
            return focusedApplication(operation);
        }
        if (attribute == "AXFocusedUIElement") {
            // Two steps under one deadline: the time spent finding the application is taken from
            // what is left for finding its focused element.
            auto application = focusedApplication(operation);
            if (application.error != AXError::success) {
                return application;
            }
            auto found = atspiElement(std::get<AXElementRef>(application.value->data));
            AtspiTarget target;
            if (AXError error = locate(*found, operation, target); error != AXError::success) {
                return failed(error);
            }
            return focusedElement(operation, target);
        }
        if (attribute == "AXRole") {
            return success(AXValue{std::string("AXSystemWide")});
        }
        return failed(AXError::attributeUnsupported);
    }

    AtspiTarget target;
    if (AXError error = locate(element, operation, target); error != AXError::success) {
        return failed(error);
    }
    const bool isApplication = element.kind() == AtspiElement::Kind::application;

    // Both depend on the role and the states together, so they share one query. A role without a
    // subrole gives `noValue`, not `attributeUnsupported`.
    if (attribute == "AXRole" || attribute == "AXSubrole") {
        Role role;
        if (AXError error = roleOf(target, role); error != AXError::success) {
            return failed(error);
        }
        if (attribute == "AXRole") {
            return success(AXValue{std::string(AtspiRoles::axRole(role.role, role.states))});
        }
        auto subrole = AtspiRoles::axSubrole(role.role, role.states);
        return subrole ? success(AXValue{std::string(*subrole)}) : failed(AXError::noValue);
    }
    if (attribute == "AXValue") {
        return AtspiText::value(target);
    }
    if (attribute == "AXSelectedText") {
        return AtspiText::selectedText(target);
    }
    if (attribute == "AXSelectedTextRange") {
        return AtspiText::selectedTextRange(target);
    }
    if (attribute == "AXURL") {
        return url(target);
    }
    if (attribute == "AXParent") {
        // An application is the top of its tree: above it is only the registry.
        return isApplication ? failed(AXError::noValue) : parent(target);
    }
    if (attribute == "AXChildren") {
        Objects objects;
        AXError error = children(target, objects);
        return error == AXError::success ? success(array(objects)) : failed(error);
    }
    // The attributes below exist on applications only; any other element is refused without a
    // further call.
    if (!isApplication) {
        return failed(AXError::attributeUnsupported);
    }
    if (attribute == "AXWindows" || attribute == "AXMainWindow" || attribute == "AXFocusedWindow") {
        Objects found;
        std::optional<std::size_t> active;
        if (AXError error = windows(operation, target, found, active); error != AXError::success) {
            return failed(error);
        }
        if (attribute == "AXWindows") {
            return success(array(found));
        }
        // The main window falls back to the first one listed, the focused window doesn't. With two
        // windows and neither active, AXMainWindow gives the first and AXFocusedWindow gives
        // `noValue`.
        if (!active && attribute == "AXMainWindow" && !found.empty()) {
            active = 0;
        }
        if (!active) {
            return failed(AXError::noValue);
        }
        return success(elementValue(found[*active].first, found[*active].second));
    }
    if (attribute == "AXFocusedUIElement") {
        return focusedElement(operation, target);
    }
    return failed(AXError::attributeUnsupported);
}

AXResult AtspiAccessibility::copyParameterizedAttributeValue(const AXElementRef& element,
                                                             std::string_view attribute,
                                                             const AXValue& parameter) {
    auto atspi = atspiElement(element);
    if (!atspi) {
        return failed(AXError::illegalArgument);
    }
    // The attribute is checked before the parameter, so an unknown attribute is reported as
    // unsupported whatever came with it.
    if (attribute != "AXStringForRange") {
        return failed(AXError::attributeUnsupported);
    }
    const auto* range = std::get_if<AXRange>(&parameter.data);
    if (range == nullptr || atspi->kind() == AtspiElement::Kind::systemWide) {
        return failed(AXError::illegalArgument);
    }
    Operation operation = begin(*atspi);
    AtspiTarget target;
    if (AXError error = locate(*atspi, operation, target); error != AXError::success) {
        return failed(error);
    }
    return AtspiText::stringForRange(target, *range);
}

// `settable` is written here on the successful paths that need no bus; the paths that return an
// error in this method leave it as the caller had it.
AXError AtspiAccessibility::isAttributeSettable(const AXElementRef& element, std::string_view attribute,
                                                bool& settable) {
    auto atspi = atspiElement(element);
    if (!atspi) {
        return AXError::illegalArgument;
    }
    if (attribute == "AXManualAccessibility") {
        settable = true;  // it switches the bus status on
        return AXError::success;
    }
    // `AXManualAccessibility` was handled above, so this refuses the other web switch.
    if (isWebSwitch(attribute)) {
        return AXError::attributeUnsupported;
    }
    // Any other attribute is simply not settable. That is answered without asking the bus, so
    // success here doesn't mean the element still exists.
    if (attribute != "AXSelectedText" || atspi->kind() == AtspiElement::Kind::systemWide) {
        settable = false;
        return AXError::success;
    }
    Operation operation = begin(*atspi);
    AtspiTarget target;
    if (AXError error = locate(*atspi, operation, target); error != AXError::success) {
        return error;
    }
    return AtspiText::selectedTextSettable(target, settable);
}

AXError AtspiAccessibility::setAttributeValue(const AXElementRef& element, std::string_view attribute,
                                              const AXValue& value) {
    auto atspi = atspiElement(element);
    if (!atspi) {
        return AXError::illegalArgument;
    }
    if (attribute == "AXManualAccessibility") {
        // NOTE: Chromium-family browsers and Electron applications expose their pages only when the bus
        // status was enabled before they started; switching it on here serves the next ones started, and
        // an application already running keeps its tree as it is (the README says what a user can do).
        const auto* on = std::get_if<bool>(&value.data);
        // The switch goes one way: false, or a value that isn't a bool, is refused.
        if (on == nullptr || !*on) {
            return AXError::illegalArgument;
        }
        // `enable` returns at once and its callback is empty, so success means the request was
        // handed over, not that the status has changed. Skipped when the last read already found
        // it enabled.
        if (!bus_.enabled()) {
            bus_.enable([] {});
        }
        return AXError::success;
    }
    // `AXEnhancedUserInterface` also ends here as unsupported.
    if (attribute != "AXSelectedText" || atspi->kind() == AtspiElement::Kind::systemWide) {
        return AXError::attributeUnsupported;
    }
    const auto* text = std::get_if<std::string>(&value.data);
    if (text == nullptr) {
        return AXError::illegalArgument;
    }
    Operation operation = begin(*atspi);
    AtspiTarget target;
    if (AXError error = locate(*atspi, operation, target); error != AXError::success) {
        return error;
    }
    return AtspiText::setSelectedText(target, *text);
}

AXError AtspiAccessibility::pid(const AXElementRef& element, std::int32_t& pid) {
    auto atspi = atspiElement(element);
    if (!atspi || atspi->kind() == AtspiElement::Kind::systemWide) {
        return AXError::illegalArgument;
    }
    // An element made from a process id answers by itself, with no connection needed and no check
    // that the process still runs.
    if (atspi->pid() > 0) {
        pid = atspi->pid();
        return AXError::success;
    }
    Operation operation = begin(*atspi);
    AtspiTarget target;
    if (AXError error = locate(*atspi, operation, target); error != AXError::success) {
        return error;
    }
    // Asks for a single name, so `pids` has exactly one entry; -1 there means the bus didn't tell.
    auto pids = pidsOf(operation, {target.busName});
    if (pids[0] < 0) {
        return AXError::cannotComplete;
    }
    pid = pids[0];
    return AXError::success;
}

AXError AtspiAccessibility::setMessagingTimeout(const AXElementRef& element, double seconds) {
    auto atspi = atspiElement(element);
    // A negative timeout is refused for every element, while 0 is accepted as a reset.
    if (!atspi || seconds < 0) {
        return AXError::illegalArgument;
    }
    // 0 goes back to the default: the system-wide element's timeout for an element, 0.25 s for that one.
    if (atspi->kind() == AtspiElement::Kind::systemWide) {
        timeout_ = seconds > 0 ? seconds : defaultTimeout;
    } else {
        // Storing 0 makes `begin` use the shared timeout again, including later changes to it.
        atspi->setTimeout(seconds);
    }
    return AXError::success;
}

// Fetches role and states in one round, role first; the replies are read by position. If either
// fails, its error is returned and `role` stays untouched, so callers never see a role with no
// states.
AXError AtspiAccessibility::roleOf(const AtspiTarget& target, Role& role) {
    auto replies = target.runAll({target.call(accessibleInterface, "GetRole", nullptr, "(u)"),
                                  target.call(accessibleInterface, "GetState", nullptr, "(au)")});
    for (const auto& reply : replies) {
        if (reply.error != AXError::success) {
            return reply.error;
        }
    }
    g_variant_get(replies[0].value.get(), "(u)", &role.role);
    role.states = statesOf(replies[1].value.get());
    return AXError::success;
}

// Appends the children to `objects` without clearing it. Each entry carries its own bus name, as a
// child may belong to another process than its parent.
AXError AtspiAccessibility::children(const AtspiTarget& target, Objects& objects) {
    auto reply = target.run(accessibleInterface, "GetChildren", nullptr, "(a(so))");
    if (reply.error != AXError::success) {
        return reply.error;
    }
    GVariantIter* entries = nullptr;
    g_variant_get(reply.value.get(), "(a(so))", &entries);
    const char* name = nullptr;
    const char* path = nullptr;
    // The two strings point into the reply; `emplace_back` copies them before the reply is freed.
    while (g_variant_iter_loop(entries, "(&s&o)", &name, &path)) {
        if (std::string_view(path) != nullPath) {
            objects.emplace_back(name, path);
        }
    }
    g_variant_iter_free(entries);
    return AXError::success;
}

AXResult AtspiAccessibility::parent(const AtspiTarget& target) {
    auto reply = target.property(accessibleInterface, "Parent");
    if (reply.error != AXError::success) {
        return failed(reply.error);
    }
    // A property arrives as a variant that can hold any type, so the type is checked before
    // unpacking; a mismatch would make the unpacking below invalid.
    if (!g_variant_is_of_type(reply.value.get(), G_VARIANT_TYPE("(so)"))) {
        return failed(AXError::failure);
    }
    const char* name = nullptr;
    const char* path = nullptr;
    g_variant_get(reply.value.get(), "(&s&o)", &name, &path);
    if (std::string_view(path) == nullPath) {
        return failed(AXError::noValue);
    }
    return success(elementValue(name, path));
}

AXResult AtspiAccessibility::url(const AtspiTarget& target) {
    Role role;
    if (AXError error = roleOf(target, role); error != AXError::success) {
        return failed(error);
    }
    // The role is asked first so that elements other than web documents are refused as
    // unsupported, whereas a web document with no address gives `noValue`.
    if (role.role != AtspiRoles::documentWeb) {
        return failed(AXError::attributeUnsupported);
    }
    auto reply = target.run("org.a11y.atspi.Document", "GetAttributes", nullptr, "(a{ss})");
    if (reply.error != AXError::success) {
        return failed(reply.error);
    }
    // Takes a reference to the dictionary inside the reply. `docURL` and `uri` point into it, so
    // it is released after `found` has its own copy.
    GVariant* attributes = g_variant_get_child_value(reply.value.get(), 0);
    const char* docURL = nullptr;
    const char* uri = nullptr;
    g_variant_lookup(attributes, "DocURL", "&s", &docURL);
    g_variant_lookup(attributes, "URI", "&s", &uri);
    // Gecko gives the page as DocURL, Chromium as URI with DocURL empty or missing.
    std::string found = docURL != nullptr && *docURL != '\0' ? docURL : (uri != nullptr ? uri : "");
    g_variant_unref(attributes);
    if (found.empty()) {
        return failed(AXError::noValue);
    }
    return success(AXValue{AXURL{std::move(found)}});
}

// Asks for role and state of many objects in one round. Each object gets its own error, so one
// that has gone away doesn't spoil the answer for the others; its entry in `roles` stays at the
// default.
std::vector<AXError> AtspiAccessibility::rolesOf(const Operation& operation, const Objects& objects,
                                                 std::vector<Role>& roles) {
    std::vector<AtspiCall> calls;
    for (const auto& [name, path] : objects) {
        AtspiTarget object = operation.target(name, path);
        calls.push_back(object.call(accessibleInterface, "GetRole", nullptr, "(u)"));
        calls.push_back(object.call(accessibleInterface, "GetState", nullptr, "(au)"));
    }
    auto replies = AtspiCall::runAll(operation.link.connection.get(), std::move(calls), operation.deadline);
    roles.assign(objects.size(), Role{});
    std::vector<AXError> errors(objects.size(), AXError::success);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Two calls were queued for each object, so object 3 has its role in reply 6 and its
        // states in reply 7.
        const auto& role = replies[2 * i];
        const auto& state = replies[2 * i + 1];
        if (role.error != AXError::success || state.error != AXError::success) {
            errors[i] = role.error != AXError::success ? role.error : state.error;
            continue;
        }
        g_variant_get(role.value.get(), "(u)", &roles[i].role);
        roles[i].states = statesOf(state.value.get());
    }
    return errors;
}

// Lists the application's usable windows and which of them is active. Both outputs must come in
// empty: windows are appended, and an `active` that is already set would be kept.
AXError AtspiAccessibility::windows(const Operation& operation, const AtspiTarget& application,
                                    Objects& windows, std::optional<std::size_t>& active) {
    Objects objects;
    if (AXError error = children(application, objects); error != AXError::success) {
        return error;
    }
    std::vector<Role> roles;
    auto errors = rolesOf(operation, objects, roles);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Children that failed to answer, aren't windows or are defunct are left out without
        // failing the list.
        if (errors[i] != AXError::success || !AtspiRoles::isWindow(roles[i].role) ||
            roles[i].states.has(AtspiRoles::defunct)) {
            continue;
        }
        if (!active && roles[i].states.has(AtspiRoles::active)) {
            // Taken before the `push_back`, so it is the index the window is about to get in
            // `windows`, not its place in `objects`. For a non-window, a plain window and an
            // active window in that order, `active` becomes 1 although the object's index is 2.
            active = windows.size();
        }
        windows.push_back(objects[i]);
    }
    return AXError::success;
}

// Looks for the focused element inside the active window and lets the application search its own
// tree, which takes one call instead of a walk through every object. Without an active window the
// answer is `noValue`.
AXResult AtspiAccessibility::focusedElement(const Operation& operation, const AtspiTarget& application) {
    Objects found;
    std::optional<std::size_t> active;
    if (AXError error = windows(operation, application, found, active); error != AXError::success) {
        return failed(error);
    }
    if (!active) {
        return failed(AXError::noValue);
    }
    AtspiTarget window = operation.target(found[*active].first, found[*active].second);
    // A match rule (states, state match, attributes, attribute match, roles, role match, interfaces,
    // interface match, invert) for every object with the FOCUSED state; an empty criterion matches all.
    GVariantBuilder states;
    g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
    // The state set is two words of 32 bits. The shift puts the state in the first word, which
    // works for low state numbers; one from 32 up would belong in the second.
    g_variant_builder_add(&states, "i", 1 << AtspiRoles::focused);
    g_variant_builder_add(&states, "i", 0);
    constexpr int matchAll = 1;
    constexpr unsigned canonicalOrder = 1;
    // A null in place of an array builder makes an empty array, which is how the unused criteria
    // are left open. The call also consumes `states`, so the builder needs no clearing.
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states, matchAll, nullptr, matchAll, nullptr,
                                   matchAll, nullptr, matchAll, FALSE);
    // Asks for at most one match and lets the search descend through the whole subtree. The new
    // tuple takes over `rule`, so it isn't released here.
    auto reply =
        window.run("org.a11y.atspi.Collection", "GetMatches",
                   g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, canonicalOrder, 1, TRUE), "(a(so))");
    if (reply.error != AXError::success) {
        return failed(reply.error);
    }
    GVariantIter* entries = nullptr;
    g_variant_get(reply.value.get(), "(a(so))", &entries);
    const char* name = nullptr;
    const char* path = nullptr;
    std::optional<AXValue> focused;
    // An empty list and the null object both leave `focused` unset and end as `noValue`.
    if (g_variant_iter_next(entries, "(&s&o)", &name, &path) && std::string_view(path) != nullPath) {
        focused = elementValue(name, path);
    }
    g_variant_iter_free(entries);
    return focused ? success(std::move(*focused)) : failed(AXError::noValue);
}

// Finds the application that owns the active window in two waves: the children of every
// application's root, then the state of each child as soon as its parent has answered.
AXResult AtspiAccessibility::focusedApplication(const Operation& operation) {
    Objects applications;
    if (AXError error = children(operation.target(registryName, AtspiElement::rootPath), applications);
        error != AXError::success) {
        return failed(error);
    }
    // Every application's windows are asked at once, and the first ACTIVE one ends the search: an
    // application that does not answer holds it up only when no other has the active window.
    AtspiBatch batch(operation.link.connection.get(), operation.deadline);
    std::optional<std::string> found;
    for (const auto& application : applications) {
        // Copied into both callbacks, because they run after this turn of the loop is over;
        // `batch`, `found` and `operation` are captured by reference and have to last through
        // `batch.run`.
        const std::string name = application.first;
        AtspiTarget root = operation.target(name, AtspiElement::rootPath);
        batch.start(root.call(accessibleInterface, "GetChildren", nullptr, "(a(so))"),
                    [&batch, &found, &operation, name](AtspiCall::Reply reply) {
                        // An application that fails or times out is passed over, and the others
                        // can still supply the answer.
                        if (reply.error != AXError::success) {
                            return;
                        }
                        GVariantIter* entries = nullptr;
                        g_variant_get(reply.value.get(), "(a(so))", &entries);
                        const char* childName = nullptr;
                        const char* path = nullptr;
                        while (g_variant_iter_loop(entries, "(&s&o)", &childName, &path)) {
                            AtspiTarget window = operation.target(childName, path);
                            // Started from within a callback, so the batch grows while it runs.
                            batch.start(window.call(accessibleInterface, "GetState", nullptr, "(au)"),
                                        [&found, name](AtspiCall::Reply state) {
                                            // Testing `found` keeps the first active window if
                                            // another reply arrives before the batch stops.
                                            if (state.error == AXError::success && !found &&
                                                statesOf(state.value.get()).has(AtspiRoles::active)) {
                                                // Stores the name of the application whose list held
                                                // the window, which may differ from the window's own
                                                // `childName`.
                                                found = name;
                                            }
                                        });
                        }
                        g_variant_iter_free(entries);
                    });
    }
    // Ends early once a window is found; otherwise `found` is still empty afterwards and the
    // result is `noValue`.
    batch.run([&found] { return found.has_value(); });
    if (!found) {
        return failed(AXError::noValue);
    }
    return success(elementValue(*found, AtspiElement::rootPath));
}

AXValue AtspiAccessibility::elementValue(const std::string& busName, const std::string& path) {
    return AXValue{AXElementRef(AtspiElement::object(busName, path))};
}

// Keeps the order in which the bus listed the objects; an empty list becomes an empty array, not
// an error.
AXValue AtspiAccessibility::array(const Objects& objects) {
    AXArray values;
    values.reserve(objects.size());
    for (const auto& [name, path] : objects) {
        values.push_back(elementValue(name, path));
    }
    return AXValue{std::move(values)};
}

}  // namespace tolva::platform::linuxdesktop
