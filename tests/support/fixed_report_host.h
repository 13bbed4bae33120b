// The reporting service's view of the system for the dialog tests: fixed clocks, no language,
// no client version; the machine data is left as it is and only its mode noted. Each test gives
// the tail the reports are built from.
#pragma once

#include <cstdint>
#include <string>

#include "reporting/reporting_service.h"

namespace testutil {

class FixedReportHost : public IReportingHost {
public:
    std::uint32_t TickCount() override { return 1000; }
    std::int64_t UtcNow() override { return 1797602286; }
    std::string ToAnsi(const std::wstring& text) override { return std::string(text.begin(), text.end()); }
    std::int32_t CurrentLanguageId() override { return 0; }
    void GatherMachineData(MachineData&, std::int32_t m) override { gatheredMode = m; }
    ClientVersionFields ReadClientVersion() override { return ClientVersionFields{}; }
    int gatheredMode = -1;
};

}  // namespace testutil
