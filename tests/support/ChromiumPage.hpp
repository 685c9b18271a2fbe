#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/HelperProcess.hpp"

namespace tolva::integration {

// One static page served from 127.0.0.1 on a free port, and Debian's Chromium showing it with its page tree
// exposed (--force-renderer-accessibility; the desktop session enables accessibility before it starts), in
// a fresh profile. Stopping both and removing their files when it goes. Chromium takes a few seconds to
// start and build the page's tree: callers wait for what they need.
class ChromiumPage {
  public:
    static constexpr const char* chromiumPath = "/usr/lib/chromium/chromium";
    static bool installed();

    explicit ChromiumPage(const std::string& html);
    ~ChromiumPage();
    ChromiumPage(const ChromiumPage&) = delete;
    ChromiumPage& operator=(const ChromiumPage&) = delete;

    // Empty when the page server did not come up.
    const std::string& url() const { return url_; }
    pid_t browserPid() const { return browser_ ? browser_->pid() : -1; }

  private:
    std::filesystem::path directory_;
    std::string url_;
    std::unique_ptr<HelperProcess> server_;
    std::unique_ptr<HelperProcess> browser_;
};

}  // namespace tolva::integration
