#include "support/ChromiumPage.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>

namespace tolva::integration {

bool ChromiumPage::installed() {
    return std::filesystem::exists(chromiumPath);
}

ChromiumPage::ChromiumPage(const std::string& html) {
    static std::atomic<int> pages = 0;
    directory_ = std::filesystem::temp_directory_path() /
                 ("tolva-chromium-" + std::to_string(getpid()) + "-" + std::to_string(pages++));
    std::filesystem::create_directories(directory_ / "profile");
    std::ofstream(directory_ / "page.html") << html;

    HelperProcess::Options server;
    server.command = {
        "/usr/bin/python3", "-c",
        "import http.server, functools, sys\n"
        "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
        "httpd = http.server.HTTPServer(('127.0.0.1', 0), handler)\n"
        "print(httpd.server_address[1], flush=True)\n"
        "httpd.serve_forever()\n",
        directory_.string()};
    server_ = std::make_unique<HelperProcess>(server);
    auto port = server_->readLine(std::chrono::seconds(5));
    if (!port) {
        return;
    }
    url_ = "http://127.0.0.1:" + *port + "/page.html";

    HelperProcess::Options browser;
    browser.command = {chromiumPath,
                       "--force-renderer-accessibility",
                       "--disable-gpu",
                       "--no-first-run",
                       "--disable-background-networking",
                       "--disable-component-update",
                       "--disable-sync",
                       "--user-data-dir=" + (directory_ / "profile").string(),
                       url_};
    // Chromium refuses to start as root without this; users are not root.
    if (geteuid() == 0) {
        browser.command.insert(browser.command.begin() + 1, "--no-sandbox");
    }
    browser.environment = {{"HOME", directory_.string()}};
    browser_ = std::make_unique<HelperProcess>(browser);
}

ChromiumPage::~ChromiumPage() {
    for (auto* process : {browser_.get(), server_.get()}) {
        if (process != nullptr) {
            kill(process->pid(), SIGTERM);
            process->waitForExit(std::chrono::seconds(5));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace tolva::integration
