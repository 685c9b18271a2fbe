#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/X11Connection.hpp"

typedef union _XEvent XEvent;

namespace tolva::platform::linuxdesktop {

// Keeps the helper connected to the X display from a thread of its own ("tolva.helper.x11"), so that no X
// connect or round trip ever runs on the main thread. While there is no display it retries every second.
// Once connected it keeps:
// - one connection of its own, handed to the clients (the input-monitoring check, the key layout) on its
//   thread: `connected` may make round trips, `event` gets each event of that connection as soon as it is
//   read, `disconnected` tells that the connection was lost or that connecting failed;
// - spare connections, ready for use, that `take` hands out at once on any thread (the keyboard tap's and
//   the key poster's), so a tap can be installed without waiting on the server.
// When its connection dies it closes it and the spares and connects again.
class X11Connector {
  public:
    class Client {
      public:
        virtual ~Client() = default;
        virtual void connected(X11Connection& connection) = 0;
        virtual void event(X11Connection& connection, XEvent& event) = 0;
        virtual void disconnected() = 0;
    };

    // `display`: the display's name, DISPLAY when empty.
    explicit X11Connector(std::string display = {});
    // Waits for the thread, which may itself wait for a stopped server: resume the server first.
    ~X11Connector();
    X11Connector(const X11Connector&) = delete;
    X11Connector& operator=(const X11Connector&) = delete;

    // A client is told about the current connection on the connector's thread soon after it is added.
    // `remove` returns once the thread no longer calls the client.
    void add(Client& client);
    void remove(Client& client);

    // A ready connection of the display connected now, or null at once when there is none.
    std::unique_ptr<X11Connection> take();

  private:
    static constexpr std::size_t spareCount = 2;
    static constexpr auto retryInterval = std::chrono::seconds(1);

    void run();
    void serve(X11Connection& connection);
    void tellNewClients(X11Connection* connection);
    void refillSpares();
    void wake();
    void drainWake();

    const std::string display_;
    int wakeFd_ = -1;

    std::mutex mutex_;  // guards the lists below and `stopping_`
    std::condition_variable retry_;
    std::vector<Client*> clients_;
    std::vector<Client*> told_;  // clients that know the current connection (or its absence)
    std::deque<std::unique_ptr<X11Connection>> spares_;
    bool stopping_ = false;

    // Held while a client is called, so that `remove` can wait for the call to end.
    std::mutex calling_;
    std::thread thread_;
};

}  // namespace tolva::platform::linuxdesktop
