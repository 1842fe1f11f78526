#pragma once
// Numbered file and key names for tests that make many of them.

#include <string>
#include <string_view>

namespace testsupport {

// NumberedName("p", 7, ".jpg") is "p7.jpg". Built by appending: GCC 12 at -O2
// and above warns falsely (-Wrestrict) on `"p" + std::to_string(7)`, whose
// inlined insert at the front it takes for an overlapping copy.
inline std::string NumberedName(std::string_view prefix, int number, std::string_view suffix = {})
{
    std::string name(prefix);
    name += std::to_string(number);
    name += suffix;
    return name;
}

} // namespace testsupport
