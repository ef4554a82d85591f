#include "webupdate/HttpGet.h"

#include <curl/curl.h>

#include <algorithm>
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
    // Of the answer whose head is being read:
    std::optional<long long> announcedLength;
    bool transferCoded = false;  // it names a transfer coding
    bool inLengthLine = false;   // its last line was a Content-Length
    const char* refusal = nullptr;  // why its head was refused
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

constexpr const char* kTwoLengths = "The answer announces two different lengths.";
constexpr const char* kNoPlainLength = "The answer announces a length that is not a plain number.";
constexpr const char* kLengthAndCoding = "The answer announces both a length and a transfer coding.";

bool HasName(std::string_view line, std::string_view name)
{
    return line.size() >= name.size() && nm::platform::EqualsIgnoringAsciiCase(line.substr(0, name.size()), name);
}

// A Content-Length value as this client takes it: decimal digits only, with
// the blanks and tabs that may stand around any value, within 63 bits.
// Anything else is no length, a list of lengths too, even of equal ones.
std::optional<long long> PlainLength(std::string_view value)
{
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos || last == std::string_view::npos || last < first)
        return std::nullopt;
    value = value.substr(first, last - first + 1);
    if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return length;
}

// Why one line of a head makes the answer's end uncertain, or nothing. The
// library reads the leading number of any Content-Length, keeps the last
// one and lets a transfer coding override it: the body would be cut to a
// length the server may never have meant. So only one length, or the same
// plain number each time, and no transfer coding beside it, are taken.
const char* RefusalOf(std::string_view line, Transfer& transfer)
{
    // A line that goes on the one before it (a folded value) changes that
    // value; the library takes it as a line of its own.
    if (line.starts_with(' ') || line.starts_with('\t'))
        return transfer.inLengthLine ? kNoPlainLength : nullptr;
    transfer.inLengthLine = false;
    if (HasName(line, "transfer-encoding:")) {
        transfer.transferCoded = true;
        return transfer.announcedLength ? kLengthAndCoding : nullptr;
    }
    constexpr std::string_view kLengthName = "content-length:";
    if (!HasName(line, kLengthName))
        return nullptr;
    transfer.inLengthLine = true;
    const std::optional<long long> length = PlainLength(line.substr(kLengthName.size()));
    if (!length)
        return kNoPlainLength;
    if (transfer.announcedLength && *transfer.announcedLength != *length)
        return kTwoLengths;
    transfer.announcedLength = length;
    return transfer.transferCoded ? kLengthAndCoding : nullptr;
}

size_t OnHeader(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // Each answer, a redirect or an interim one too, has a head of its own.
    // (A status line within a head the library refuses itself.)
    if (line.starts_with("HTTP/")) {
        transfer.announcedLength.reset();
        transfer.transferCoded = false;
        transfer.inLengthLine = false;
        return bytes;
    }
    if (const char* refusal = RefusalOf(line, transfer)) {
        transfer.refusal = refusal;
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
        // Refused by its head or its size, or by the library: one report.
        result.refused = transfer.refusal != nullptr || transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
        if (transfer.refusal)
            result.error = transfer.refusal;
        else if (result.refused)
            result.error = "The answer is larger than " + std::to_string(limits.maxBodyBytes) + " bytes.";
        else
            result.error = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    }
    return result;
}

}  // namespace nm::webupdate
