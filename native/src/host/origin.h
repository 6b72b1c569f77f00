#pragma once

#include <string>
#include <string_view>

namespace quelt::host {

// "scheme://host[:port]" of an absolute URI, lower-cased, user information and default ports
// dropped; empty when the URI has no host (about:, data:, mailto: and the like) or is malformed.
std::string origin_of(std::string_view uri);

// The URI's scheme in lower case, or empty when it has none.
std::string scheme_of(std::string_view uri);

}  // namespace quelt::host
