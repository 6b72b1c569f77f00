#pragma once

#include <string>

namespace quelt::host {

// What the page asked for, as far as the navigation rules care.
struct NavigationRequest {
    std::string uri;
    bool new_window = false;  // target "_blank", window.open
    bool link_click = false;  // a link the user clicked
    bool primary_button = false;
    bool ctrl_or_shift = false;
};

enum class NavigationVerdict {
    allow,          // stays inside the application
    open_external,  // handed to the default browser or mail/phone program
    refuse,
};

// Web, mail and telephone addresses: the only ones the application hands to the system.
bool is_external_scheme(const std::string& scheme);

// The page never leaves the application's origin. Links the user clicks with target "_blank" or
// with Ctrl or Shift held, to web, mail or telephone addresses, open outside; everything else that
// would leave the origin or open a window is refused.
NavigationVerdict judge_navigation(const NavigationRequest& request, const std::string& app_origin);

}  // namespace quelt::host
