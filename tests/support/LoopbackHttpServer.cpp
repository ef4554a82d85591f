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
            std::lock_guard guard(m_mutex);
            m_requests.push_back(request.target);
            const auto found = m_replies.find(request.target);
            if (found == m_replies.end()) {
                reply.status = 404;
                reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
            } else {
                reply = found->second;
            }
        }
        response.status = reply.status;
        auto body = std::make_shared<const std::string>(std::move(reply.body));
        if (reply.mode == Reply::Mode::Whole && !reply.announceLength) {
            response.set_chunked_content_provider(
                "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= body->size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(body->data() + offset, std::min<std::size_t>(16384, body->size() - offset));
                });
            return;
        }
        if (reply.mode == Reply::Mode::Whole) {
            response.set_content(*body, "application/octet-stream");
            return;
        }
        const std::size_t after = std::min(reply.after, body->size());
        const bool stall = reply.mode == Reply::Mode::StallAfter;
        response.set_content_provider(
            body->size(), "application/octet-stream",
            [this, body, after, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < after)
                    return sink.write(body->data() + offset, after - offset);
                if (!stall)
                    return false;  // closes the connection part way through the body
                {
                    std::unique_lock lock(m_mutex);
                    ++m_stallsReached;
                    m_released.wait(lock, [this] { return m_stallsReleased || m_closing; });
                    if (m_closing)
                        return false;
                }
                return sink.write(body->data() + offset, body->size() - offset);
            });
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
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
    m_replies[path] = std::move(reply);
}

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
