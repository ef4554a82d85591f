#pragma once
// Where the update server is and how its files are addressed.
#include <cstddef>
#include <string>

#include "webupdate/HttpGet.h"

namespace nm::webupdate {

inline constexpr const char* UPDATE_BASE_PATH = "/download/software/nurani_manager/";
// Bytes moved per read of a listed file, and per step of the progress bar.
inline constexpr std::size_t HTTP_CHUNK_SIZE = 1024;
// A listed file whose first byte is "<" and whose whole answer is no longer
// than this is the server's error page, not the file.
inline constexpr long long ERROR_PAGE_MAX = 512;
// A listed file longer than this is refused, not saved: far more than any
// image or construct file, and a server that sends without end cannot fill
// the disk.
inline constexpr long long LISTED_FILE_MAX = 64LL * 1024 * 1024;

// The server's host (with ":port" when it is not 80): the one set at run
// time, or else the build's NM_UPDATE_SERVER_HOST.
std::string UpdateServerHost();
// Points the program at another server; "" goes back to the build's host.
void SetUpdateServerHost(const std::string& host);

// "http://" + host + UPDATE_BASE_PATH.
std::string UpdateBaseUrl();
// The URL of a name listed by an index, its unsafe bytes percent-encoded.
std::string UpdateFileUrl(const std::string& listedName);

// Leaves a listed name as it stands except for the bytes a URL path cannot
// carry (blanks, controls, bytes above 0x7F, "#", "?", "%", ...), which
// become "%XX", so that the server is asked for the very name that is
// written. "/" is kept.
std::string EncodeUrlPath(const std::string& name);

// The limits of an index fetch: a connect time-out, a low-speed time-out, an
// overall deadline of 30 s (the fetch holds the GUI thread) and a 1 MiB cap.
// Replaceable at run time (tests shorten them).
HttpLimits IndexFetchLimits();
void SetIndexFetchLimits(const HttpLimits& limits);
HttpLimits DefaultIndexFetchLimits();

}  // namespace nm::webupdate
