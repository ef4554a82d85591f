#pragma once
#include <string>

namespace nm::sim {

// A scripted answer to one command line.
struct Reply {
    std::string text;     // raw bytes sent back (e.g. "\r\n4\r\n\r\nOK\r\n"); ignored when silent
    bool silent = false;  // answer nothing
    int delayMs = 0;      // wait before answering
    int chunks = 1;       // split the text into this many writes...
    int chunkGapMs = 5;   // ...with this gap between them
    int times = -1;       // how many times this script applies (-1: always); afterwards normal behaviour returns
};

// The module's usual reply layouts.
std::string ValueReply(const std::string& value);  // "\r\n" value "\r\n\r\nOK\r\n"
std::string OkReply();                             // "\r\nOK\r\n"
std::string ErrorReply();                          // "\r\nERROR\r\n"

}  // namespace nm::sim
