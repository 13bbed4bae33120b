// The two bodies of one report: the form text the reporting service reads and the JSON document
// of the log collector. Building them touches no system: everything they carry comes in here.
#pragma once

#include <cstdint>
#include <string>

#include "reporting/client_version.h"
#include "reporting/machine_data.h"

struct TailData;

namespace reporting {

// What one report carries besides the tail's campaign values.
struct ReportContent {
    std::int32_t eventTypeId = 0;
    MachineData machine;  // identifiers always; the machine description goes out with event 1 only
    std::wstring startTime;
    std::wstring Duration;
    std::wstring setupUrl;
    std::wstring AbortingStage;
    std::wstring Error;
    std::wstring ClientVersion;
    std::wstring uninstallTime;
    std::wstring uninstallReason;
    std::int64_t downloadTime = 0;         // event 3
    std::int32_t isDirect = 0;             // event 3
    std::int32_t languageId = 0;           // event 1
    ClientVersionFields clientVersion;     // event 11
    std::wstring target;                   // the log collector's tag for this program
    std::wstring eventDateTime;            // time of sending, EventDateTimeText
};

// "InstallationId=...&EventTypeID=n&InstallationData={...}&EventData={...}". Values go in as they
// are: the service's reader splits on the layout, not on escapes.
std::wstring BuildFormBody(const ReportContent& content, const TailData& tail);

// The log collector's document as compact JSON text.
std::wstring BuildJsonDocument(const ReportContent& content, const TailData& tail);

// Whole seconds between two tick counts, as decimal text; right across the 49-day wrap.
std::wstring DurationText(std::uint32_t startTick, std::uint32_t nowTick);

// Seconds since 1970-01-01 00:00:00 UTC as "%m-%d-%Y %H:%M:%S" and "%Y-%m-%dT%H:%M:%S.000Z".
std::wstring StartTimeText(std::int64_t utcSeconds);
std::wstring EventDateTimeText(std::int64_t utcSeconds);

}  // namespace reporting
