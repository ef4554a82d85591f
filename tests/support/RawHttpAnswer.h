#pragma once
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nm::test {

// A TCP socket (with socketFlags, such as SOCK_NONBLOCK) listening on
// 127.0.0.1 at a port the kernel picks, which port is set to; throws when
// there is none.
int ListenOnLoopback(int backlog, int socketFlags, int& port);

// A server on 127.0.0.1 at a free port that answers every request with the
// same bytes, exactly as given, and then closes the connection: for answers
// that no HTTP library would send, such as a head that contradicts itself.
class RawHttpAnswer {
public:
    explicit RawHttpAnswer(std::string answer);
    ~RawHttpAnswer();
    RawHttpAnswer(const RawHttpAnswer&) = delete;
    RawHttpAnswer& operator=(const RawHttpAnswer&) = delete;

    // "127.0.0.1:port", the form the update server's host takes.
    std::string HostPort() const;
    // The request targets received, in arrival order.
    std::vector<std::string> Requests() const;

private:
    void Serve();

    std::string m_answer;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};  // written to end Serve()
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

}  // namespace nm::test
