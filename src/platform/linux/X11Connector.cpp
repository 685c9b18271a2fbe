#include "platform/linux/X11Connector.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace tolva::platform::linuxdesktop {

X11Connector::X11Connector(std::string display) : display_(std::move(display)) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes: "tolva.helper.x11" loses its first letter.
    pthread_setname_np(thread_.native_handle(), "olva.helper.x11");
}

X11Connector::~X11Connector() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    retry_.notify_all();
    wake();
    thread_.join();
    ::close(wakeFd_);
}

void X11Connector::add(Client& client) {
    {
        std::lock_guard lock(mutex_);
        clients_.push_back(&client);
    }
    retry_.notify_all();
    wake();
}

void X11Connector::remove(Client& client) {
    std::lock_guard calling(calling_);
    std::lock_guard lock(mutex_);
    std::erase(clients_, &client);
    std::erase(told_, &client);
}

std::unique_ptr<X11Connection> X11Connector::take() {
    std::unique_ptr<X11Connection> connection;
    {
        std::lock_guard lock(mutex_);
        if (spares_.empty()) {
            return nullptr;
        }
        connection = std::move(spares_.front());
        spares_.pop_front();
    }
    wake();
    return connection;
}

void X11Connector::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        if (auto connection = X11Connection::open(display_)) {
            // Spares first: a client that learns of the connection may at once have a tap installed.
            refillSpares();
            {
                std::lock_guard lock(mutex_);
                told_.clear();
            }
            serve(*connection);
            std::deque<std::unique_ptr<X11Connection>> spares;
            {
                std::lock_guard lock(mutex_);
                spares.swap(spares_);
                told_.clear();
            }
        }
        tellNewClients(nullptr);
        std::unique_lock lock(mutex_);
        if (stopping_) {
            return;
        }
        // NOTE: also after a lost connection, so that a server that is shutting down is not connected to
        // again while it goes.
        // An added client wakes this early: it learns at once that there is no display, and a new
        // attempt is made.
        retry_.wait_for(lock, retryInterval);
    }
}

void X11Connector::serve(X11Connection& connection) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        tellNewClients(&connection);
        Display* display = connection.display();
        {
            std::lock_guard calling(calling_);
            std::vector<Client*> clients;
            {
                std::lock_guard lock(mutex_);
                clients = told_;
            }
            while (display != nullptr && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                for (Client* client : clients) {
                    client->event(connection, event);
                }
            }
        }
        if (!connection.alive()) {
            return;
        }
        // Only while the own connection is known to be alive: a spare opened on a server that is going
        // away could break inside XOpenDisplay.
        refillSpares();
        {
            // Spares get the events every client gets (keymap changes): read them, so that they do not
            // pile up unread.
            std::lock_guard lock(mutex_);
            for (auto& spare : spares_) {
                Display* spareDisplay = spare->display();
                while (spareDisplay != nullptr && XPending(spareDisplay) > 0) {
                    XEvent event;
                    XNextEvent(spareDisplay, &event);
                }
            }
            std::erase_if(spares_, [](const auto& spare) { return !spare->alive(); });
        }
        pollfd descriptors[] = {{connection.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        poll(descriptors, 2, -1);
        drainWake();
    }
}

void X11Connector::tellNewClients(X11Connection* connection) {
    std::lock_guard calling(calling_);
    std::vector<Client*> pending;
    {
        std::lock_guard lock(mutex_);
        for (Client* client : clients_) {
            if (std::find(told_.begin(), told_.end(), client) == told_.end()) {
                pending.push_back(client);
                told_.push_back(client);
            }
        }
    }
    for (Client* client : pending) {
        if (connection != nullptr) {
            client->connected(*connection);
        } else {
            client->disconnected();
        }
    }
}

void X11Connector::refillSpares() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || spares_.size() >= spareCount) {
                return;
            }
        }
        auto spare = X11Connection::open(display_);
        if (!spare) {
            return;  // the display is going away: the own connection's end says so
        }
        std::lock_guard lock(mutex_);
        spares_.push_back(std::move(spare));
    }
}

void X11Connector::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void X11Connector::drainWake() {
    std::uint64_t count;
    [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
}

}  // namespace tolva::platform::linuxdesktop
