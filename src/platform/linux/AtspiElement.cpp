/*
 * Creates elements from a pid or from a bus name and path, and gives back a bus name learned for a
 * pid only on the connection generation it was stored with.
 */
#include "platform/linux/AtspiElement.hpp"

namespace tolva::platform::linuxdesktop {

std::shared_ptr<const AtspiElement> AtspiElement::systemWide() {
    return std::make_shared<const AtspiElement>(Kind::systemWide, 0, std::string(), std::string());
}

std::shared_ptr<const AtspiElement> AtspiElement::application(std::int32_t pid) {
    return std::make_shared<const AtspiElement>(Kind::application, pid, std::string(), rootPath);
}

std::shared_ptr<const AtspiElement> AtspiElement::object(std::string busName, std::string path) {
    Kind kind = path == rootPath ? Kind::application : Kind::object;
    return std::make_shared<const AtspiElement>(kind, 0, std::move(busName), std::move(path));
}

AtspiElement::AtspiElement(Kind kind, std::int32_t pid, std::string busName, std::string path)
    : kind_(kind), pid_(pid), path_(std::move(path)), busName_(std::move(busName)) {}

std::string AtspiElement::busName(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    // A name stored with generation 3 reads as empty on generation 4, so the caller has to find it
    // again; an element with pid 0 keeps its name on every generation.
    if (pid_ != 0 && generation != generation_) {
        return {};
    }
    return busName_;
}

void AtspiElement::setBusName(std::string busName, std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    busName_ = std::move(busName);
    generation_ = generation;
}

}  // namespace tolva::platform::linuxdesktop
