// Native build only: the entries the in-memory logger has composed since the last call.
#pragma once

#include <string>
#include <vector>

namespace logging {

std::vector<std::wstring> TakeNativeLogEntries();

}  // namespace logging
