// Capitals as the transfer layers compare and send names: a..z become A..Z and every other
// byte (the accented letters of code page 860 included) stays.
#pragma once

#include <string>
#include <string_view>

namespace comm {

std::string UpperCase(std::string_view s);

}  // namespace comm
