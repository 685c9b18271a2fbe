#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioFileEncoder.hpp"

namespace tolva::fakes {

// Keeps in memory what each file was asked and given. The public statuses are what the next calls answer;
// tests may change them at any time, also while files are open. The encoder must outlive its files.
class FakeAudioFileEncoder final : public platform::AudioFileEncoder {
  public:
    struct File {
        std::filesystem::path path;
        double sampleRate = 0;
        std::uint32_t channelCount = 0;
        std::optional<platform::AudioFile::ClientFormat> clientFormat;
        std::optional<std::uint32_t> bitRate;  // as asked, refused or not
        std::vector<std::size_t> writes;       // sample count of every write call, failed ones too
        std::vector<float> samples;            // of the successful writes
        int closes = 0;                        // calls of close
        bool destroyed = false;
    };

    platform::AudioFileStatus createStatus = 0;
    // What creating a file of this name (such as "system.aac") answers, before `createStatus`.
    std::map<std::string, platform::AudioFileStatus> createStatusOf;
    bool createWithoutFile = false;  // success, but no file
    platform::AudioFileStatus clientFormatStatus = 0;
    platform::AudioFileStatus bitRateStatus = 0;
    platform::AudioFileStatus writeStatus = 0;
    std::map<std::filesystem::path, std::uint64_t> sizes;  // a path without a size is unreadable
    std::map<platform::AudioFileStatus, std::string> texts;

    // Every file created, in order, also after it was destroyed.
    std::vector<std::shared_ptr<File>> files;

    Created create(const std::filesystem::path& path, double sampleRate, std::uint32_t channelCount) override;
    std::optional<std::uint64_t> fileSize(const std::filesystem::path& path) override;
    std::string statusText(platform::AudioFileStatus status) override;
};

}  // namespace tolva::fakes
