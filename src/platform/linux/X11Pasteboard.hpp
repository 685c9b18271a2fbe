#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "platform/Pasteboard.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/linux/X11ClipboardAtoms.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/X11SelectionReader.hpp"
#include "platform/linux/X11SelectionServer.hpp"

namespace tolva::platform::linuxdesktop {

// The CLIPBOARD selection of the X display. A thread of its own ("tolva.helper.clipboard") runs the X
// event loop of its own connection (a spare of the connector, taken again after the server went away) and
// its own unmapped window; the main thread only queues commands for it and reads the change count.
// - While the helper's content is on the clipboard the helper owns CLIPBOARD (owned with a real server
//   timestamp) and serves it (`X11SelectionServer`); another owner or a SelectionClear drops it. X has one
//   item: only the first item written is served.
// - The change count moves on every owner change that XFixes reports for another client, and on `clear`
//   at once, on the calling thread; the notices of the helper's own ownership are not counted again.
// - Reads of another owner's content (`X11SelectionReader`) answer on the main runner within 250 ms, with
//   at most 64 MiB; reads while the content is the helper's answer with it at once. Should the thread be
//   held up in a round trip (a stopped server), the main runner answers with nothing at the bound.
// - Content written while there is no display is owned once there is one; a lost server takes it along.
// - `handOff` at exit asks a running clipboard manager to SAVE_TARGETS and serves it until it answers;
//   it blocks its caller, for at most its bound.
// The connector and the main runner outlive the pasteboard. The destructor waits for the thread, which may
// itself wait for a stopped server: resume the server first.
class X11Pasteboard final : public Pasteboard {
  public:
    static constexpr std::chrono::milliseconds readBound{250};
    // How long the clipboard's thread reads, so that what arrived is delivered within the bound.
    static constexpr std::chrono::milliseconds readingTime{225};
    static constexpr std::size_t readCap = 64 * 1024 * 1024;

    X11Pasteboard(X11Connector& connector, TaskRunner& main);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::string plainTextType() const override { return "UTF8_STRING"; }
    std::string transientType() const override { return "x-kde-passwordManagerHint"; }
    Bytes transientData() const override;

    void readItems(std::function<void(std::vector<Item>)> done) override;
    void clear() override;
    void write(std::vector<Item> items) override;
    std::int64_t changeCount() override { return changeCount_.load(); }
    void readPlainText(std::function<void(std::optional<std::string>)> done) override;
    HandOff handOff(std::chrono::milliseconds bound) override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Own {
        std::vector<Item> items;
    };
    struct Read {
        X11SelectionReader::Want want;
        std::function<void(std::vector<Item>)> items;
        std::function<void(std::optional<std::string>)> text;
        Clock::time_point deadline;
    };
    struct Save {
        std::shared_ptr<std::promise<HandOff>> answer;
        Clock::time_point deadline;
    };
    using Command = std::variant<Own, Read, Save>;
    struct Pending {
        std::unique_ptr<X11SelectionReader> reader;
        Read read;
    };

    void send(Command command);
    // The clipboard thread.
    void run();
    bool connect();
    void disconnect();
    void serveConnection();
    void carryOut(std::deque<Command>& commands);
    void carryOut(Own& own);
    void carryOut(Read& read);
    void carryOut(Save& save);
    void dispatch(XEvent& event);
    void owned(Time time);
    void lose();
    void answer(Read& read, std::vector<Item> items, std::optional<std::string> text);
    void finishReads(bool all);
    void endHandOff(HandOff result);
    int timeout() const;
    void wake();

    X11Connector& connector_;
    TaskRunner& main_;
    std::atomic<std::int64_t> changeCount_{0};

    int wakeFd_ = -1;
    std::mutex mutex_;  // guards the two below
    std::deque<Command> commands_;
    bool stopping_ = false;

    // The clipboard thread's own state.
    std::unique_ptr<X11Connection> connection_;
    Display* display_ = nullptr;
    int xfixesEvent_ = 0;
    Window window_ = 0;
    std::optional<X11ClipboardAtoms> atoms_;
    std::optional<X11SelectionServer> server_;
    // The helper's content, from the latest command: none while the clipboard is another client's.
    std::optional<std::vector<Item>> content_;
    bool stamping_ = false;  // a timestamp for taking ownership is on its way
    Time ownedSince_ = 0;    // when the helper last took CLIPBOARD (valid while `server_` serves)
    std::list<Pending> reads_;
    std::optional<Save> save_;

    std::thread thread_;
};

}  // namespace tolva::platform::linuxdesktop
