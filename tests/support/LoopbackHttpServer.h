#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace nm::test {

// An HTTP server on 127.0.0.1 at a free port, in the test's own process. It
// answers GETs from a table of paths; a path that is not in it gets a short
// 404 page. An answer can be cut off, held or trickled part way through its
// body, come without a length, or be longer than any test could hold.
class LoopbackHttpServer {
public:
    struct Reply {
        enum class Mode {
            Whole,      // the body as it is
            BreakAfter, // the first `after` bytes, then the connection is closed
            StallAfter, // the first `after` bytes, then nothing until ReleaseStalls()
            Trickle,    // one byte every `interval`
        };
        int status = 200;
        std::string body;
        // When set, the body is this many filler bytes made as they are sent,
        // in place of `body`; SIZE_MAX makes a body without end.
        std::optional<std::size_t> generated;
        Mode mode = Mode::Whole;
        std::size_t after = 0;
        std::chrono::milliseconds interval{0};
        // false sends the body in chunked encoding, with no length announced.
        bool announceLength = true;
        std::map<std::string, std::string> headers;  // e.g. a redirect's "Location"
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return m_port; }
    // "127.0.0.1:port", the form the update server's host takes.
    std::string HostPort() const;

    // path is the request path as sent, e.g. "/download/a.bin".
    void Serve(const std::string& path, Reply reply);
    void ServeBody(const std::string& path, std::string body, int status = 200);

    // The request targets received, raw (undecoded), in arrival order.
    std::vector<std::string> Requests() const;
    // How many answers have reached their stall point.
    int StallsReached() const;
    // Lets every held answer go on to its end.
    void ReleaseStalls();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, Reply> m_replies;
    std::vector<std::string> m_requests;
    int m_stallsReached = 0;
    bool m_stallsReleased = false;
    bool m_closing = false;
};

}  // namespace nm::test
