/*
 * Builds the module's usual reply texts, each framed by CR LF pairs.
 */
#include "Reply.h"

namespace nm::sim {

std::string ValueReply(const std::string& value) { return "\r\n" + value + "\r\n\r\nOK\r\n"; }

std::string OkReply() { return "\r\nOK\r\n"; }

std::string ErrorReply() { return "\r\nERROR\r\n"; }

}  // namespace nm::sim
