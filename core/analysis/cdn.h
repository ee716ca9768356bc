// Names the content delivery network that served a response, from its headers alone.
//
// Thread rules: none; pure.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quillon::analysis {

// One response header as received: name and value. Names are compared without regard to ASCII
// case; a name may occur more than once.
using Header = std::pair<std::string, std::string>;

// "Cloudflare", "Vercel", "Amazon CloudFront", "Fastly", "Akamai", "Bunny CDN", or the empty
// text when no rule matches; the first matching rule wins. The server text is the first
// "server" header's value in ASCII lower case, or empty when it holds a byte outside tab and
// 0x20..0x7E. Fills the row's `cdnProvider`.
std::string detect_cdn(std::span<const Header> headers);

}  // namespace quillon::analysis
