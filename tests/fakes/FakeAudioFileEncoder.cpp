/*
 * Creating a file makes one record that is shared between the encoder's list and the returned
 * handle, so the test can still inspect it after the handle is destroyed. The handle writes what
 * it is asked into that record and answers with the encoder's current status, read at the time of
 * the call. Refused creations leave no record.
 */
#include "fakes/FakeAudioFileEncoder.hpp"

namespace tolva::fakes {

namespace {

class FakeAudioFile final : public platform::AudioFile {
  public:
    FakeAudioFile(FakeAudioFileEncoder& encoder, std::shared_ptr<FakeAudioFileEncoder::File> file)
        : encoder_(encoder), file_(std::move(file)) {}
    ~FakeAudioFile() override { file_->destroyed = true; }

    // The format is recorded even when the status returned refuses it.
    platform::AudioFileStatus setClientFormat(ClientFormat format) override {
        file_->clientFormat = format;
        return encoder_.clientFormatStatus;
    }
    platform::AudioFileStatus setBitRate(std::uint32_t bitsPerSecond) override {
        file_->bitRate = bitsPerSecond;
        return encoder_.bitRateStatus;
    }
    platform::AudioFileStatus write(const float* samples, std::size_t count) override {
        // The count is logged before the status is looked at. A good write of 512 samples followed
        // by a failed one of 256 leaves writes of 512 and 256, but only 512 samples.
        file_->writes.push_back(count);
        if (encoder_.writeStatus == 0) {
            file_->samples.insert(file_->samples.end(), samples, samples + count);
        }
        return encoder_.writeStatus;
    }
    void close() override { ++file_->closes; }

  private:
    FakeAudioFileEncoder& encoder_;
    std::shared_ptr<FakeAudioFileEncoder::File> file_;
};

}  // namespace

platform::AudioFileEncoder::Created FakeAudioFileEncoder::create(const std::filesystem::path& path,
                                                                 double sampleRate,
                                                                 std::uint32_t channelCount) {
    // Matches the file name alone, whatever the directory, and wins over the general status. An
    // entry here ends the call without a file.
    if (auto found = createStatusOf.find(path.filename().string()); found != createStatusOf.end()) {
        return {found->second, nullptr};
    }
    if (createStatus != 0) {
        return {createStatus, nullptr};
    }
    if (createWithoutFile) {
        return {0, nullptr};
    }
    auto file = std::make_shared<File>();
    file->path = path;
    file->sampleRate = sampleRate;
    file->channelCount = channelCount;
    files.push_back(file);
    return {0, std::make_unique<FakeAudioFile>(*this, file)};
}

std::optional<std::uint64_t> FakeAudioFileEncoder::fileSize(const std::filesystem::path& path) {
    auto found = sizes.find(path);
    if (found == sizes.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A status without a text gives an empty string.
std::string FakeAudioFileEncoder::statusText(platform::AudioFileStatus status) {
    auto found = texts.find(status);
    return found == texts.end() ? std::string() : found->second;
}

}  // namespace tolva::fakes
