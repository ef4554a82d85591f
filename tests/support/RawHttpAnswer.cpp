/*
 * Serves one fixed byte string as the answer to every connection, whatever the request, on a
 * background thread, and records each request's target. The constructor listens on a free loopback
 * port and makes a pipe; the destructor writes to that pipe so the thread's poll wakes and it
 * returns before the descriptors are closed.
 */
#include "RawHttpAnswer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nm::test {

int ListenOnLoopback(int backlog, int socketFlags, int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
    // sin_port stays zero, so the system picks a free port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, backlog) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        // Each failure closes the socket that was opened and throws, so the caller never holds a
        // half-set-up listener.
        throw std::runtime_error("no socket could listen on the loopback address");
    }
    port = ntohs(address.sin_port);
    return listener;
}

RawHttpAnswer::RawHttpAnswer(std::string answer) : m_answer(std::move(answer))
{
    m_listener = ListenOnLoopback(8, 0, m_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_listener);
        throw std::runtime_error("the raw HTTP answer could not make its wake-up pipe");
    }
    m_thread = std::thread([this] { Serve(); });
}

RawHttpAnswer::~RawHttpAnswer()
{
    // The byte only serves to make the wake end readable; the thread must be joined before the
    // descriptors it polls are closed.
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], "x", 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string RawHttpAnswer::HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> RawHttpAnswer::Requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

void RawHttpAnswer::Serve()
{
    for (;;) {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // Polling the wake pipe along with the listener lets the destructor end a wait that could
        // otherwise last forever.
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN))
            return;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // The request's head, then the answer whatever was asked.
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd wait[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(wait, 2, -1) < 0 || (wait[1].revents & POLLIN)) {
                ::close(connection);
                return;
            }
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            // An early close or a read error still gets the answer, built from whatever head
            // arrived.
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const auto start = request.find(' ');
        const auto end = request.find(' ', start + 1);
        if (start != std::string::npos && end != std::string::npos) {
            std::lock_guard guard(m_mutex);
            // The target is the text between the first two spaces, so "GET /a?b HTTP/1.1" records
            // "/a?b"; a head without two spaces records nothing.
            m_requests.push_back(request.substr(start + 1, end - start - 1));
        }
        for (std::size_t sent = 0; sent < m_answer.size();) {
            // MSG_NOSIGNAL turns a peer that has already closed into an error return here rather
            // than a SIGPIPE. The loop also covers partial sends.
            const ssize_t n = ::send(connection, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}

}  // namespace nm::test
