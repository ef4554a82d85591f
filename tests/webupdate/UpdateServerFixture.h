#pragma once
// A loopback update server that the online update is pointed at, a folder to
// download into and scripted message boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "webupdate/UpdateServer.h"

namespace nm::test {

// Bytes that differ from one offset to the next, so a shifted, cut or
// doubled chunk shows.
inline std::string PatternBytes(std::size_t size, unsigned seed = 7)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed + i / 251) & 0xFF);
    return bytes;
}

class UpdateServerFixture : public ::testing::Test {
protected:
    void SetUp() override { nm::webupdate::SetUpdateServerHost(server.HostPort()); }
    void TearDown() override
    {
        nm::webupdate::SetUpdateServerHost("");
        nm::webupdate::SetIndexFetchLimits(nm::webupdate::DefaultIndexFetchLimits());
    }

    // The request path of a name under the update server's base path.
    static std::string At(const std::string& name) { return nm::webupdate::UPDATE_BASE_PATH + name; }

    void ServeAt(const std::string& name, std::string body, int status = 200)
    {
        server.ServeBody(At(name), std::move(body), status);
    }
    void ServeAt(const std::string& name, LoopbackHttpServer::Reply reply) { server.Serve(At(name), std::move(reply)); }

    static LoopbackHttpServer::Reply Cut(std::string body, std::size_t after,
                                         LoopbackHttpServer::Reply::Mode mode)
    {
        LoopbackHttpServer::Reply reply;
        reply.body = std::move(body);
        reply.after = after;
        reply.mode = mode;
        return reply;
    }

    std::vector<std::string> RequestsAt(std::initializer_list<std::string> names) const
    {
        std::vector<std::string> paths;
        for (const auto& name : names)
            paths.push_back(At(name));
        return paths;
    }

    // The names in the download folder, sorted; a leftover temporary file shows here.
    std::vector<std::string> FolderContent() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    LoopbackHttpServer server;
    ScriptedDialogs boxes;
    TempFolder folder{"nm-webupdate"};
};

}  // namespace nm::test
