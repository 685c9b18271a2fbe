// Every integration test needs the private desktop of scripts/desktop-session (X display, session bus,
// accessibility bus, sound server). Run outside it, they are skipped with a word on how to run them,
// instead of failing for a reason that has nothing to do with the helper.

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolva::integration {
namespace {

class DesktopSession final : public testing::Environment {
  public:
    void SetUp() override {
        for (const char* variable : {"DISPLAY", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (std::getenv(variable) == nullptr) {
                GTEST_SKIP()
                    << variable << " is not set: run the integration tests inside "
                    << "scripts/desktop-session, e.g. scripts/desktop-session ctest --test-dir build "
                    << "-L integration";
            }
        }
    }
};

[[maybe_unused]] testing::Environment* const desktopSession =
    testing::AddGlobalTestEnvironment(new DesktopSession);

}  // namespace
}  // namespace tolva::integration
