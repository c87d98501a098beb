// The UTF-8 check the sign-in files need. Written here because GLib's
// validator refuses NUL bytes, which are valid UTF-8.
#pragma once

#include <string_view>

namespace velto::signin::detail {

bool is_valid_utf8(std::string_view bytes);

}  // namespace velto::signin::detail
