#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Accessibility.hpp"

namespace tolva::platform::linuxdesktop {

// One accessible object on the accessibility bus: (bus name, object path) of org.a11y.atspi.Accessible.
// The application element of a process is created from its pid alone and finds its bus name when first
// used (the registry's child whose connection has that pid); the system-wide element has neither.
//
// Elements are shared between threads: everything that changes after creation is atomic or held under
// the element's own lock.
class AtspiElement final : public AXElement {
  public:
    enum class Kind { systemWide, application, object };

    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

    static std::shared_ptr<const AtspiElement> systemWide();
    static std::shared_ptr<const AtspiElement> application(std::int32_t pid);
    // An object; the root object of a bus name is that application's element.
    static std::shared_ptr<const AtspiElement> object(std::string busName, std::string path);

    AtspiElement(Kind kind, std::int32_t pid, std::string busName, std::string path);

    Kind kind() const { return kind_; }
    // The pid an application element was created from; 0 for every other element.
    std::int32_t pid() const { return pid_; }
    const std::string& path() const { return path_; }

    // The bus name, if known on connection `generation`; empty if it still has to be found.
    std::string busName(std::uint64_t generation) const;
    void setBusName(std::string busName, std::uint64_t generation) const;

    // The messaging timeout of this element in seconds; 0 or less: the backend's.
    double timeout() const { return timeout_; }
    void setTimeout(double seconds) const { timeout_ = seconds; }

  private:
    const Kind kind_;
    const std::int32_t pid_;
    const std::string path_;

    mutable std::mutex mutex_;
    // Fixed for objects; found on a given connection for applications made from a pid.
    mutable std::string busName_;
    mutable std::uint64_t generation_ = 0;
    mutable std::atomic<double> timeout_ = 0;
};

}  // namespace tolva::platform::linuxdesktop
