#pragma once
// One HTTP GET with libcurl, the body handed over in the pieces the
// connection delivers.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace nm::webupdate {

struct HttpLimits {
    long connectTimeoutMs = 0;    // 0: the library's default
    long lowSpeedTimeS = 0;       // a transfer that moves no byte for this long fails; 0: never
    long totalTimeoutMs = 0;      // a transfer not done within this, however it trickles, fails; 0: never
    long long maxBodyBytes = 0;   // a longer body fails; 0: no cap
};

// What the server answered before its body.
struct HttpHead {
    long status = 0;
    long long contentLength = -1;  // -1: not announced
};

// Returns false to end the transfer.
using HttpReceiver = std::function<bool(const HttpHead& head, const char* data, std::size_t size)>;

struct HttpResult {
    bool completed = false;      // the whole body arrived
    bool endedByReceiver = false;
    bool stopped = false;        // the stop flag ended it
    // Refused by this client's own rules: an answer too large, or one whose
    // head leaves its length in doubt (error says which).
    bool refused = false;
    std::string error;           // the transfer's own report of any other failure
    HttpHead head;
};

// GETs url; the receiver sees every piece of the body in order. stop, when
// given, is watched while the transfer waits (seen within 50 ms, however
// the server stalls) as well as between pieces.
// The agent name is the application's name; redirects are followed within
// http and https. Callable from any thread.
HttpResult HttpGet(const std::string& url, const HttpLimits& limits, const HttpReceiver& receiver,
                   const std::atomic<bool>* stop = nullptr);

}  // namespace nm::webupdate
