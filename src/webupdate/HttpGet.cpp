#include "webupdate/HttpGet.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/AsciiCase.h"
#include "platform/Dialogs.h"

namespace nm::webupdate {
namespace {

void GlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpReceiver* receiver = nullptr;
    const std::atomic<bool>* stop = nullptr;
    long long maxBodyBytes = 0;
    long long received = 0;
    bool endedByReceiver = false;
    bool stopped = false;
    bool tooLarge = false;
    std::optional<long long> announcedLength;  // of the answer whose head is being read
    bool lengthsDiffer = false;
};

HttpHead ReadHead(CURL* curl)
{
    HttpHead head;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        head.contentLength = length;
    return head;
}

bool StopRequested(Transfer& transfer)
{
    if (transfer.stop && transfer.stop->load()) {
        transfer.stopped = true;
        return true;
    }
    return false;
}

size_t OnBody(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    if (StopRequested(transfer))
        return 0;
    transfer.received += static_cast<long long>(bytes);
    if (transfer.maxBodyBytes > 0 && transfer.received > transfer.maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    if (!(*transfer.receiver)(ReadHead(transfer.curl), data, bytes)) {
        transfer.endedByReceiver = true;
        return 0;
    }
    return bytes;
}

// Whether every length that a Content-Length line announces is the one
// announced before in the same head. The library itself keeps only the last
// one and cuts the body to it.
bool SameLengthAsBefore(std::string_view line, std::optional<long long>& announced)
{
    constexpr std::string_view kName = "content-length:";
    if (line.size() < kName.size() || !nm::platform::EqualsIgnoringAsciiCase(line.substr(0, kName.size()), kName))
        return true;
    std::string_view values = line.substr(kName.size());
    for (;;) {
        const auto comma = values.find(',');
        std::string_view value = values.substr(0, comma);
        const auto first = value.find_first_not_of(" \t\r\n");
        const auto last = value.find_last_not_of(" \t\r\n");
        value = first == std::string_view::npos ? std::string_view() : value.substr(first, last - first + 1);
        // What is no length at all (an empty element of a list, rubbish) is
        // left to the library, which refuses a head it cannot read.
        long long length = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size() && length >= 0) {
            if (announced && *announced != length)
                return false;
            announced = length;
        }
        if (comma == std::string_view::npos)
            return true;
        values.remove_prefix(comma + 1);
    }
}

size_t OnHeader(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // Each answer, a redirect or an interim one too, has a head of its own.
    if (line.starts_with("HTTP/")) {
        transfer.announcedLength.reset();
        return bytes;
    }
    if (!SameLengthAsBefore(line, transfer.announcedLength)) {
        transfer.lengthsDiffer = true;
        return 0;
    }
    return bytes;
}

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return StopRequested(*static_cast<Transfer*>(context)) ? 1 : 0;
}

// How long the transfer waits on its connection before it looks at the stop
// flag again. The library's own progress calls come only about once a
// second while a server stalls; a closed window should end its download at
// once.
constexpr int kStopCheckMs = 50;

// The transfer, driven so that a stop is seen within kStopCheckMs whatever
// the server does.
CURLcode Perform(CURL* curl, Transfer& transfer)
{
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        int left = 0;
        bool done = false;
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                code = message->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        if (StopRequested(transfer)) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, kStopCheckMs, nullptr) != CURLM_OK)
            break;
    }
    curl_multi_remove_handle(multi.get(), curl);
    return code;
}

}  // namespace

HttpResult HttpGet(const std::string& url, const HttpLimits& limits, const HttpReceiver& receiver,
                   const std::atomic<bool>* stop)
{
    GlobalInitOnce();
    HttpResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = "The HTTP client could not be started.";
        return result;
    }
    Transfer transfer;
    transfer.curl = curl.get();
    transfer.receiver = &receiver;
    transfer.stop = stop;
    transfer.maxBodyBytes = limits.maxBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string agent = nm::platform::ApplicationName();

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (limits.connectTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    if (limits.lowSpeedTimeS > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeS);
    }
    if (limits.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    if (limits.maxBodyBytes > 0)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));

    const CURLcode code = Perform(c, transfer);
    result.head = ReadHead(c);
    result.endedByReceiver = transfer.endedByReceiver;
    result.stopped = transfer.stopped;
    if (code == CURLE_OK) {
        result.completed = true;
    } else if (!transfer.endedByReceiver && !transfer.stopped) {
        // Refused by its announced length or while it was read: one report.
        if (transfer.lengthsDiffer)
            result.error = "The answer announces two different lengths.";
        else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            result.error = "The answer is larger than " + std::to_string(limits.maxBodyBytes) + " bytes.";
        else
            result.error = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    }
    return result;
}

}  // namespace nm::webupdate
