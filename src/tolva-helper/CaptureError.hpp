#pragma once

#include <cstdint>
#include <string>

namespace tolva::app {

// Why a microphone could not be opened. Its text is the case name, with the status in parentheses for
// `setDeviceFailed` ("setDeviceFailed(-50)"); a failure to start the engine carries the platform's own text.
struct CaptureError {
    enum class Case { setDeviceFailed, deviceNotFound, noInputFormat, engineStartFailed };

    Case kind = Case::deviceNotFound;
    std::int32_t status = 0;   // setDeviceFailed only
    std::string platformText;  // engineStartFailed only

    static CaptureError setDeviceFailed(std::int32_t status) { return {Case::setDeviceFailed, status, {}}; }
    static CaptureError deviceNotFound() { return {Case::deviceNotFound, 0, {}}; }
    static CaptureError noInputFormat() { return {Case::noInputFormat, 0, {}}; }
    static CaptureError engineStartFailed(std::string text) {
        return {Case::engineStartFailed, 0, std::move(text)};
    }

    std::string text() const {
        switch (kind) {
            case Case::setDeviceFailed:
                return "setDeviceFailed(" + std::to_string(status) + ")";
            case Case::deviceNotFound:
                return "deviceNotFound";
            case Case::noInputFormat:
                return "noInputFormat";
            case Case::engineStartFailed:
                return platformText;
        }
        return "";
    }
};

}  // namespace tolva::app
