/*
 * Runs an httplib server on a loopback port, on its own thread, that answers every GET from a
 * table of canned replies filled by Serve(). Each request is logged and its reply copied under
 * m_mutex, then sent outside the lock. A plain reply goes out in one piece; any other reply is
 * streamed by a provider that can cut the body short, hold it until ReleaseStalls(), trickle it a
 * byte at a time, or make filler bytes. m_closing and the condition variable m_released let the
 * destructor wake held answers before the server stops.
 */
#include "LoopbackHttpServer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace nm::test {

LoopbackHttpServer::LoopbackHttpServer() : m_server(std::make_unique<httplib::Server>())
{
    m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Reply reply;
        {
            // The target is logged even when it has no reply, so tests can see requests that got
            // the 404.
            std::lock_guard guard(m_mutex);
            m_requests.push_back(request.target);
            const auto found = m_replies.find(request.target);
            if (found == m_replies.end()) {
                reply.status = 404;
                reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
            } else {
                // The reply is copied out so the lock is not held while the response is built or
                // sent.
                reply = found->second;
            }
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            response.set_header(name, value);
        if (reply.mode == Reply::Mode::Whole && reply.announceLength && !reply.generated) {
            response.set_content(reply.body, "application/octet-stream");
            return;
        }
        // The body is shared by the provider lambdas, which httplib calls after this handler has
        // returned.
        auto body = std::make_shared<const std::string>(std::move(reply.body));
        const std::size_t size = reply.generated.value_or(body->size());
        const bool generated = reply.generated.has_value();
        // Writes from offset on; false closes the connection part way through.
        auto produce = [this, body, size, generated, mode = reply.mode, after = reply.after,
                        interval = reply.interval](std::size_t offset, httplib::DataSink& sink) {
            std::size_t limit = size;
            if (mode == Reply::Mode::BreakAfter || mode == Reply::Mode::StallAfter)
                limit = std::min(after, size);
            // For a StallAfter answer this is its hold point. A BreakAfter answer instead returns
            // false here, which closes the connection mid-body.
            if (offset >= limit) {
                if (mode == Reply::Mode::BreakAfter)
                    return false;
                std::unique_lock lock(m_mutex);
                // After ReleaseStalls() the flag stays set, so any later answer goes straight past
                // its stall point without being counted or held.
                if (!m_stallsReleased) {
                    ++m_stallsReached;
                    m_released.wait(lock, [this] { return m_stallsReleased || m_closing; });
                }
                if (m_closing)
                    return false;
                // limit is worked out again on every call, so it is lifted here only for the call
                // that was held; later calls pass the same check without waiting.
                limit = size;
            }
            if (mode == Reply::Mode::Trickle && offset > 0) {
                std::unique_lock lock(m_mutex);
                // wait_for returns true only when m_closing was set, and in that case the trickle
                // stops rather than sending its next byte.
                if (m_released.wait_for(lock, interval, [this] { return m_closing; }))
                    return false;
            }
            const std::size_t count = mode == Reply::Mode::Trickle ? 1 : std::min<std::size_t>(limit - offset, 65536);
            if (!generated)
                return sink.write(body->data() + offset, count);
            std::string filler(count, '\0');
            for (std::size_t i = 0; i < count; ++i)
                filler[i] = static_cast<char>('a' + (offset + i) % 26);
            return sink.write(filler.data(), count);
        };
        if (reply.announceLength) {
            response.set_content_provider(size, "application/octet-stream",
                                          [produce](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              return produce(offset, sink);
                                          });
            return;
        }
        response.set_chunked_content_provider("application/octet-stream",
                                              [produce, size](std::size_t offset, httplib::DataSink& sink) {
                                                  // A chunked body ends when the offset reaches size;
                                                  // with a generated size of SIZE_MAX it never ends.
                                                  if (offset >= size) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  return produce(offset, sink);
                                              });
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // Binding to any port leaves the port number to the system, so parallel tests don't clash over
    // it.
    if (m_port <= 0)
        throw std::runtime_error("the loopback HTTP server could not bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() does nothing until the server runs.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard guard(m_mutex);
        // m_closing is set before stop() so that providers held in a stall or a trickle return
        // false. Otherwise their worker threads would stay blocked with nothing left to release
        // them.
        m_closing = true;
    }
    m_released.notify_all();
    m_server->stop();
    m_thread.join();
}

std::string LoopbackHttpServer::HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

void LoopbackHttpServer::Serve(const std::string& path, Reply reply)
{
    std::lock_guard guard(m_mutex);
    // A reply for a path that is already served replaces the old one for all later requests.
    m_replies[path] = std::move(reply);
}

// The reply keeps Whole mode with its length announced, so it goes out in one piece through
// set_content.
void LoopbackHttpServer::ServeBody(const std::string& path, std::string body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    Serve(path, std::move(reply));
}

std::vector<std::string> LoopbackHttpServer::Requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

int LoopbackHttpServer::StallsReached() const
{
    std::lock_guard guard(m_mutex);
    return m_stallsReached;
}

void LoopbackHttpServer::ReleaseStalls()
{
    {
        std::lock_guard guard(m_mutex);
        m_stallsReleased = true;
    }
    m_released.notify_all();
}

}  // namespace nm::test
