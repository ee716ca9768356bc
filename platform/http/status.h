// The standard reason phrases of HTTP status codes, for messages that name a reply's status.
#pragma once

#include <string_view>

namespace quillon::http {

// "Internal Server Error" for 500 and so on; "<unknown status code>" for a code without one.
std::string_view reason_phrase(int status);

}  // namespace quillon::http
