// Tails for the tool's tests: the shipped form with every setting a brand must give.
#pragma once

#include <string>

#include "config/sample_tail.h"

namespace tailtest {

// The shipped tail with the settings it leaves to built-in values, and one page host for
// installs and updates: a tail check finds nothing in.
inline std::string CompleteTail()
{
    std::string tail = testdata::kShippedTail;
    const std::string other = "Default_INSTALLER_HOST_URL=https://pages-default.test";
    tail.replace(tail.find(other), other.size(), "Default_INSTALLER_HOST_URL=https://pages.test/installer");
    return tail +
           "[SETUP_HOST_URL_DIRECT]\r\nvalue=https://direct.test\r\n"
           "[ELASTIC_REPORTS]\r\nurl=https://logs.test/collect\r\ntarget=glimmer\r\n";
}

// The tail with the body of one section replaced (lines of KEY=value ended by "\r\n"), or the
// section added when it is not there; an empty body removes the section.
inline std::string WithSection(std::string tail, const std::string& section, const std::string& body)
{
    const std::string header = "[" + section + "]\r\n";
    const std::size_t at = tail.find(header);
    if (at == std::string::npos) return body.empty() ? tail : tail + header + body;
    std::size_t end = tail.find("\r\n[", at + header.size());
    end = end == std::string::npos ? tail.size() : end + 2;
    tail.replace(at, end - at, body.empty() ? "" : header + body);
    return tail;
}

}  // namespace tailtest
