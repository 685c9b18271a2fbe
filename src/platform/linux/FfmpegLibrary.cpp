/*
 * FFmpeg's shared libraries are opened at run time and their functions collected in one table of
 * pointers. The first call of get or failure does the loading, and later calls read the same
 * static result.
 */
#include "platform/linux/FfmpegLibrary.hpp"

#include <dlfcn.h>

#include <mutex>

namespace tolva::platform::linuxdesktop {

namespace {

struct Loaded {
    FfmpegLibrary functions;
    bool ok = false;
    std::string failure;
};

// The libraries of the major versions the helper was built against: their functions have these signatures.
const Loaded& load() {
    static Loaded loaded;
    static std::once_flag once;
    // The lambda returns normally on failure too, so call_once counts it as done and a failed load
    // is not tried again in this process.
    std::call_once(once, [] {
        const std::string names[] = {
            "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
            "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
            "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR),
        };
        void* handles[3] = {};
        for (int i = 0; i < 3; ++i) {
            // Kept for the life of the process.
            handles[i] = ::dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handles[i] == nullptr) {
                loaded.failure = "cannot load " + names[i] + ": " + ::dlerror();
                return;
            }
        }
        // Tries the handles in turn, so the function list need not say which library a name
        // belongs to.
        auto find = [&](const char* name) -> void* {
            for (void* handle : handles) {
                if (void* symbol = ::dlsym(handle, name)) {
                    return symbol;
                }
            }
            if (loaded.failure.empty()) {
                loaded.failure = std::string("FFmpeg has no function ") + name;
            }
            return nullptr;
        };
// The return leaves the whole lambda at the first missing function, with ok still false. The table
// may then be partly filled, which is why get hands it out only when ok is set.
#define TOLVA_FFMPEG_FIND(name)                                               \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
    if (loaded.functions.name == nullptr) {                                   \
        return;                                                               \
    }
        TOLVA_FFMPEG_FUNCTIONS(TOLVA_FFMPEG_FIND)
#undef TOLVA_FFMPEG_FIND
        loaded.functions.av_log_set_level(AV_LOG_QUIET);
        loaded.ok = true;
    });
    return loaded;
}

}  // namespace

const FfmpegLibrary* FfmpegLibrary::get() {
    const auto& loaded = load();
    return loaded.ok ? &loaded.functions : nullptr;
}

std::string FfmpegLibrary::failure() {
    return load().failure;
}

}  // namespace tolva::platform::linuxdesktop
