// Server addresses the program falls back to when a tail does not name them. They are
// settings of the build, kept in one place; a brand's tail overrides each of them.
#pragma once

namespace settings {

inline constexpr const wchar_t* kSetupHostDirect = L"https://setups.quenlo.example";
inline constexpr const wchar_t* kIpMain = L"main.quenlo.example";
inline constexpr const wchar_t* kIpCache = L"cache.quenlo.example";
inline constexpr const wchar_t* kIp1Main = L"main1.quenlo.example";
inline constexpr const wchar_t* kIp1Cache = L"cache1.quenlo.example";
inline constexpr const wchar_t* kSIp = L"s.quenlo.example";
inline constexpr const wchar_t* kLogCollectorUrl = L"https://logs.quenlo.example:443/";
inline constexpr const wchar_t* kLogCollectorTarget = L"vesko-installer-logs";
inline constexpr const wchar_t* kBcPath = L"Brand\\";

}  // namespace settings
