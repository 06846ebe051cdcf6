// Text between the toolkit (UTF-8) and Win32 (UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace desktop::windows {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace desktop::windows
