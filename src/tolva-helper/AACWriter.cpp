/*
 * Records mono float samples into one AAC file through the platform's encoder. A writer comes out
 * of `create` with its file open and its client format set; `write` and `writeSilence` then
 * append, and silence goes through `write` too, so both report failures alike. Whether `file_` is
 * null is the whole open or closed state. Closing, assigning over a writer and destroying it all
 * end in `dispose`.
 */
#include "tolva-helper/AACWriter.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "helper/meeting/MeetingFormat.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

namespace {

using helper::meeting::MeetingFormat;

// Shared by every writer, only ever read.
const std::array<float, AACWriter::silenceBlockSamples>& silenceBlock() {
    // Zero-filled once, on first use, so a long silence needs no buffer of its own.
    static const std::array<float, AACWriter::silenceBlockSamples> zeros{};
    return zeros;
}

}  // namespace

AACWriter::AACWriter(platform::AudioFileEncoder& encoder, std::filesystem::path path)
    : encoder_(&encoder), path_(std::move(path)) {}

AACWriter& AACWriter::operator=(AACWriter&& other) noexcept {
    if (this != &other) {
        // The target's own file is closed before its handle is overwritten; the self check keeps a
        // self-assignment from closing the file it should keep.
        dispose();
        encoder_ = other.encoder_;
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
    }
    return *this;
}

AACWriter::~AACWriter() {
    dispose();
}

helper::Result<AACWriter, CoreAudioError> AACWriter::create(platform::AudioFileEncoder& encoder,
                                                            std::filesystem::path path) {
    // Built before the file exists, so the early returns below can use its path and `failure`.
    AACWriter writer(encoder, std::move(path));
    const auto rate = static_cast<double>(MeetingFormat::sampleRate);
    auto created = encoder.create(writer.path_, rate, 1);
    if (created.status != 0) {
        return helper::Err{writer.failure("creating " + writer.path_.filename().string(), created.status)};
    }
    if (!created.file) {
        // Success without a file: no status of the service's own to explain it.
        return helper::Err{CoreAudioError{"creating " + writer.path_.filename().string(), -1, {}}};
    }
    writer.file_ = std::move(created.file);

    if (auto status = writer.file_->setClientFormat({rate, 1}); status != 0) {
        // `failure` can still be called after this: it needs only the encoder and the path, which
        // `dispose` leaves alone.
        writer.dispose();
        return helper::Err{writer.failure("setting the client format", status)};
    }

    const auto bitRate = static_cast<std::uint32_t>(MeetingFormat::bitRate);
    if (writer.file_->setBitRate(bitRate) != 0) {
        Log::write(Log::error, "AAC encoder rejected " + std::to_string(bitRate) + " bps; using its default");
    }
    return writer;
}

std::optional<CoreAudioError> AACWriter::write(std::span<const float> samples) {
    // A closed writer reports success here; a caller that must know has to ask `isOpen`.
    if (!file_ || samples.empty()) {
        return std::nullopt;
    }
    if (auto status = file_->write(samples.data(), samples.size()); status != 0) {
        return failure("writing " + path_.filename().string(), status);
    }
    return std::nullopt;
}

std::optional<CoreAudioError> AACWriter::writeSilence(std::int64_t count) {
    if (!file_) {
        return std::nullopt;
    }
    const auto& zeros = silenceBlock();
    // A count of 40000 goes out as 16000, 16000 and 8000.
    while (count > 0) {
        const auto piece = std::min(count, silenceBlockSamples);
        if (auto error = write(std::span(zeros.data(), static_cast<std::size_t>(piece)))) {
            return error;
        }
        count -= piece;
    }
    return std::nullopt;
}

std::uint64_t AACWriter::close() {
    dispose();
    // Read after the close, so the size covers what finishing the file adds. Path and encoder
    // outlive the file, so a second call just reads the size again.
    return encoder_->fileSize(path_).value_or(0);
}

void AACWriter::dispose() {
    if (file_) {
        file_->close();
        file_.reset();
    }
}

CoreAudioError AACWriter::failure(std::string what, platform::AudioFileStatus status) const {
    return CoreAudioError{std::move(what), status, encoder_->statusText(status)};
}

}  // namespace tolva::app
