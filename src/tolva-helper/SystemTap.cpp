/*
 * Captures system audio through three layers: a process tap, an aggregate device that refers to
 * the tap by UUID, and an IOProcCapture on that device. `create` has `build` set the layers up in
 * this order, each stored in its member, where 0 or null means absent. That lets `destroy` clean
 * up after a failure at any step as well as after a full run. Errors stay CoreAudioErrors inside
 * `build` and become SystemTapErrors in `classify`.
 */
#include "tolva-helper/SystemTap.hpp"

#include <algorithm>
#include <cstdio>
#include <random>
#include <variant>

#include "tolva-helper/Log.hpp"

namespace tolva::app {

namespace audio = platform::audio;
using platform::AudioObjectID;

namespace {

constexpr auto tapName = "Tolva system audio";

// A new random (version 4) UUID in its standard 36-character text.
std::string randomUUID() {
    // One engine per thread, seeded once, so concurrent calls need no lock.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t high = engine();
    std::uint64_t low = engine();
    // Replaces the first digit of the third group: ABCD becomes 4BCD.
    high = (high & ~0xF000ull) | 0x4000ull;                // version 4
    // Sets the top two bits of the fourth group to 10, so it starts with 8, 9, A or B: F123
    // becomes B123.
    low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);  // variant 10
    // 36 characters and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                  static_cast<unsigned long long>(high >> 32),
                  static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0xFFFF), static_cast<unsigned long long>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

CoreAudioError error(platform::AudioHardware& hardware, std::string what, platform::AudioStatus status) {
    return CoreAudioError{std::move(what), status, hardware.statusText(status)};
}

}  // namespace

std::vector<AudioObjectID> SystemTap::tolvaProcessObjects(platform::AudioHardware& hardware,
                                                          AudioProcesses& processes) {
    std::vector<AudioObjectID> objects;
    // A std::set iterates in ascending order.
    for (std::int32_t pid : processes.tolvaPids()) {
        AudioObjectID object = 0;
        std::uint32_t written = 0;
        // The pid goes in as the qualifier and the process object comes back as the data.
        auto status = hardware.qualifiedPropertyData(
            audio::systemObject, {audio::translatePIDToProcessObject, audio::scopeGlobal, 0},
            std::as_bytes(std::span(&pid, 1)), std::as_writable_bytes(std::span(&object, 1)), written);
        // A pid whose lookup fails, returns a short answer or yields object 0 is skipped, so the
        // result can be shorter than the pid list and one missing process does not stop the tap.
        if (status == audio::noError && written == sizeof object && object != 0) {
            objects.push_back(object);
        }
    }
    return objects;
}

SystemTapError SystemTap::classify(const CoreAudioError& error) {
    // Either status counts as a refusal by the system; every other one, including the unspecified
    // error of an unreadable format, becomes `failed`. Both messages keep the full description.
    if (error.status == audio::illegalOperation || error.status == audio::permissionsError) {
        return {SystemTapError::Kind::denied,
                "System audio recording is not allowed (" + error.description() + ")"};
    }
    return {SystemTapError::Kind::failed, error.description()};
}

helper::Result<std::unique_ptr<SystemTap>, SystemTapError> SystemTap::create(Services services,
                                                                             std::int64_t generation,
                                                                             MeetingInbox& inbox) {
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<SystemTap> tap(new SystemTap(services));
    auto built = tap->build(generation, inbox);
    if (!built) {
        // Releases whatever `build` had made before it failed; the destructor's own call then
        // finds nothing left.
        tap->destroy();
        return helper::Err(classify(built.error()));
    }
    return tap;
}

helper::Result<std::monostate, CoreAudioError> SystemTap::build(std::int64_t generation,
                                                                MeetingInbox& inbox) {
    auto& hardware = services_.hardware;
    // Kept as a member so that `excluded` reports exactly the list this tap was built with, even
    // after other processes appear.
    excluded_ = tolvaProcessObjects();
    tapDescription_ = {excluded_, randomUUID(), tapName, true, false};

    auto status = services_.taps.createProcessTap(tapDescription_, tapID_);
    if (status != audio::noError) {
        // Whatever the failed call left in the id, `destroy` must not take it for a tap.
        tapID_ = 0;
        return helper::Err(error(hardware, "AudioHardwareCreateProcessTap", status));
    }

    platform::AudioProcessTap::Format format;
    // A format without channels is refused too, because the channel count is passed on to the
    // capture.
    if (services_.taps.tapFormat(tapID_, format) != audio::noError || format.channelCount == 0) {
        return helper::Err(CoreAudioError{"reading the tap format", audio::unspecifiedError, {}});
    }

    // The tap's UUID, given here, is what connects the device to it. The device's own identifier
    // contains a second random UUID, so successive taps do not share one.
    platform::AudioProcessTap::AggregateDescription aggregate{
        tapName, "Tolva-tap-" + randomUUID(), true, false, true, tapDescription_.uuid, true};
    status = services_.taps.createAggregateDevice(aggregate, aggregateID_);
    if (status != audio::noError) {
        aggregateID_ = 0;
        return helper::Err(error(hardware, "creating the aggregate device", status));
    }

    // The device's nominal rate is preferred. A failed read, a short answer, or a rate that is
    // zero, negative or NaN falls back to the tap's rate; `!(rate > 0)` is written this way
    // because every comparison with NaN is false.
    double rate = 0;
    std::uint32_t written = 0;
    if (hardware.propertyData(aggregateID_, {audio::nominalSampleRate, audio::scopeGlobal, 0},
                              std::as_writable_bytes(std::span(&rate, 1)), written) != audio::noError ||
        written != sizeof rate || !(rate > 0)) {
        rate = format.sampleRate;
    }

    auto io = IOProcCapture::create(
        hardware, {aggregateID_, rate, generation, static_cast<std::int64_t>(format.channelCount)}, inbox);
    // Tap and device exist by now; returning the error is enough, since `create` then calls
    // `destroy`.
    if (!io) {
        return helper::Err(io.error());
    }
    io_ = std::move(io).value();

    Log::write(Log::info, "system tap running: " + std::to_string(static_cast<std::int64_t>(rate)) + " Hz, " +
                              std::to_string(format.channelCount) + " ch, excluding " +
                              std::to_string(excluded_.size()) + " processes");
    return std::monostate{};
}

SystemTap::~SystemTap() {
    destroy();
}

// Works on a partly built tap: each layer is released only if present and then cleared, which is
// what makes a second call harmless. The statuses of the two destroy calls are ignored, so a
// failure at the device does not keep the tap from being released.
void SystemTap::destroy() {
    // The capture goes before the device it runs on, and the device before the tap it carries.
    if (io_) {
        io_->stop();
        io_.reset();
    }
    if (aggregateID_ != 0) {
        (void)services_.taps.destroyAggregateDevice(aggregateID_);
        aggregateID_ = 0;
    }
    if (tapID_ != 0) {
        (void)services_.taps.destroyProcessTap(tapID_);
        tapID_ = 0;
    }
}

}  // namespace tolva::app
