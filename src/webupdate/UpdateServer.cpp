/*
 * Keeps the server host and the index-fetch limits as process-wide settings behind one mutex, so a
 * reader on any thread gets a whole value. It also builds file URLs from the host, the base path
 * and a percent-encoded listed name.
 */
#include "webupdate/UpdateServer.h"

#include <mutex>

#ifndef NM_UPDATE_SERVER_HOST
#error "NM_UPDATE_SERVER_HOST must be defined by the build"
#endif

namespace nm::webupdate {
namespace {

std::mutex g_mutex;
std::string g_host;  // empty: the build's host
// Filled with the defaults before first use; SetIndexFetchLimits replaces the whole set at once.
HttpLimits g_limits = DefaultIndexFetchLimits();

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

// Characters a path segment may carry as they stand, and "/" between segments.
bool IsPathCharacter(unsigned char c)
{
    if (IsUnreserved(c))
        return true;
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
    case '=': case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string UpdateServerHost()
{
    std::lock_guard guard(g_mutex);
    // Read under the lock, so a concurrent SetUpdateServerHost is never seen half written.
    return g_host.empty() ? std::string(NM_UPDATE_SERVER_HOST) : g_host;
}

void SetUpdateServerHost(const std::string& host)
{
    std::lock_guard guard(g_mutex);
    g_host = host;
}

std::string UpdateBaseUrl() { return "http://" + UpdateServerHost() + UPDATE_BASE_PATH; }

std::string UpdateFileUrl(const std::string& listedName) { return UpdateBaseUrl() + EncodeUrlPath(listedName); }

std::string EncodeUrlPath(const std::string& name)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string url;
    url.reserve(name.size());
    for (const char byte : name) {
        const auto c = static_cast<unsigned char>(byte);
        // For "a b#.ebl" this gives "a%20b%23.ebl": the blank and the "#" are encoded, while the
        // dot stays.
        if (IsPathCharacter(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // The high four bits come first, then the low four, so the byte 0xE9 becomes "%E9".
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return url;
}

HttpLimits DefaultIndexFetchLimits()
{
    HttpLimits limits;
    limits.connectTimeoutMs = 15000;
    limits.lowSpeedTimeS = 30;
    limits.totalTimeoutMs = 30000;
    limits.maxBodyBytes = 1024 * 1024;
    return limits;
}

HttpLimits IndexFetchLimits()
{
    std::lock_guard guard(g_mutex);
    return g_limits;
}

void SetIndexFetchLimits(const HttpLimits& limits)
{
    std::lock_guard guard(g_mutex);
    g_limits = limits;
}

}  // namespace nm::webupdate
