// The full read of a tail from a 5 MB program file: IniFile next to the system's profile
// functions, in the same run, as a ratio of medians.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "../../tests/config/sample_tail.h"

namespace {

// Builds a large file of filler bytes with a settings tail behind them in the temporary folder,
// then times two readers over it in turn. Both walk the same key table and then the SETUPS
// section, and each returns one sum of string lengths and integers, so that the results can be
// compared. The limits in the table go to both readers, and the two loops have to stay in step or
// the sums part. The profile cache is flushed between the two reads of a round, and the medians
// are taken after the last round.
struct Key {
    const wchar_t* section;
    const wchar_t* key;
    // Selects the integer read, which does not use capacity; the integer rows hold 0 there.
    bool integer;
    // Counted in characters with the terminator, as the profile function counts it: with 4, a
    // value of five characters yields three. No row may exceed the 1024 characters of the buffer
    // in SystemOnce.
    int capacity;
};

// What the full read asks for, in its order.
const Key kKeys[] = {
    {L"SKIN", L"value", true, 0},          {L"LANG", L"value", false, 4},
    {L"COUNTRY", L"value", false, 4},      {L"INSTALLER_HOST_URL", L"value", false, 256},
    {L"INSTALLER_HOST_URL_AB", L"value1", false, 256}, {L"INSTALLER_HOST_URL_AB", L"value2", false, 256},
    {L"INSTALLER_HOST_VER", L"value", false, 256}, {L"SETUP_HOST_URL", L"value", false, 256},
    {L"SETUP_HOST_URL_DIRECT", L"value", false, 256}, {L"SERIAL", L"value", false, 256},
    {L"TEST_DATA", L"value", false, 1024}, {L"REPORTING_URL", L"value", false, 256},
    {L"ENV", L"value", false, 256},        {L"NDL_HOST_URL", L"value", false, 256},
    {L"DEFAULTS", L"Default_SKIN", true, 0}, {L"DEFAULTS", L"Default_LANG", true, 0},
    {L"DEFAULTS", L"Default_COUNTRY", false, 4}, {L"DEFAULTS", L"Default_SETUP_HOST_URL", false, 256},
    {L"DEFAULTS", L"Default_INSTALLER_HOST_URL", false, 256}, {L"elog", L"value", true, 0},
    {L"ENABLE_QUICK_RING_TABLE", L"value", true, 0}, {L"ENABLE_QUICK_HISTORY_TABLE", L"value", true, 0},
    {L"ENABLE_QUICK_TOUR_TABLE", L"value", true, 0}, {L"IsBranded", L"value", true, 0},
    {L"SSL", L"value", true, 0},           {L"SSL1", L"value", true, 0},
    {L"BCPath", L"value", false, 256},     {L"IP_Main", L"value", false, 256},
    {L"IP_Cache", L"value", false, 256},   {L"IP1_Main", L"value", false, 256},
    {L"IP1_Cache", L"value", false, 256},  {L"S_IP", L"value", false, 256},
    {L"LANGUAGES", L"value", false, 1024}, {L"BRAND_ID", L"value", true, 0},
    {L"BRAND_NAME", L"value", false, 64},  {L"BRAND_BACKEND_NAME", L"value", false, 64},
    {L"BRAND_DISPLAY_NAME", L"value", false, 64}, {L"SDL_NAME", L"value", false, 64},
    {L"ELASTIC_REPORTS", L"url", false, 256}, {L"ELASTIC_REPORTS", L"target", false, 64},
    {L"TEST_URL_4_DEBUG", L"value", false, 256},
};

// Starts from a new IniFile on each call, so the measured time takes in the load as well as the
// lookups.
size_t OursOnce(const std::wstring& path)
{
    IniFile ini;
    ini.Load(path);
    size_t sum = 0;
    for (const Key& k : kKeys) {
        if (k.integer) {
            sum += static_cast<size_t>(ini.GetInt(k.section, k.key, -1));
        } else {
            // The sums can agree only if both readers cut long values at the same length, so the
            // capacity is passed here too.
            sum += ini.GetString(k.section, k.key, L"", k.capacity).size();
        }
    }
    // The key names of SETUPS are not in the table, so they are listed first and then looked up
    // one by one.
    for (const std::wstring& name : ini.ListKeys(L"SETUPS")) sum += ini.GetString(L"SETUPS", name, L"", 256).size();
    return sum;
}

// The profile functions take the path on each call and keep no handle. It has to be a full path,
// since they look for a bare file name in the Windows directory.
size_t SystemOnce(const std::wstring& path)
{
    size_t sum = 0;
    wchar_t buf[1024];
    for (const Key& k : kKeys) {
        if (k.integer) {
            sum += GetPrivateProfileIntW(k.section, k.key, -1, path.c_str());
        } else {
            // The return value is the number of characters copied without the terminator, which
            // matches size() in OursOnce.
            sum += GetPrivateProfileStringW(k.section, k.key, L"", buf, k.capacity, path.c_str());
        }
    }
    std::vector<wchar_t> names(4096);
    // A null key asks for all key names of the section, each ended by a null, with one more null
    // after the last.
    const DWORD n = GetPrivateProfileStringW(L"SETUPS", nullptr, L"", names.data(), 4096, path.c_str());
    // For the names ab and cde the buffer holds ab, null, cde, null, null and n is 7: at goes from
    // 0 to 3 to 7 and the loop ends. An absent section gives n = 0 and adds nothing.
    for (DWORD at = 0; at < n && names[at] != L'\0';) {
        const std::wstring name(&names[at]);
        sum += GetPrivateProfileStringW(L"SETUPS", name.c_str(), L"", buf, 256, path.c_str());
        at += static_cast<DWORD>(name.size()) + 1;
    }
    return sum;
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty; 11 samples
// give index 5, the sixth smallest, and an even count gives the upper of the two middle ones.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int runs = argc > 1 ? _wtoi(argv[1]) : 11;
    // The executable part: random bytes (the worst case: a line end every 128 bytes), or the
    // bytes of a real program file repeated up to the size.
    std::string bytes(5 * 1024 * 1024, '\0');
    std::string source = "random bytes";
    std::vector<char> program;
    if (argc > 2) {
        HANDLE in = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // A file that cannot be opened counts as size 0, which leaves program empty and leads to
        // the random filler below.
        const DWORD size = in == INVALID_HANDLE_VALUE ? 0 : GetFileSize(in, nullptr);
        program.resize(size);
        DWORD got = 0;
        if (size > 0) ReadFile(in, program.data(), size, &got, nullptr);
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        program.resize(got);
    }
    if (!program.empty()) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = program[i % program.size()];
        source = "a program file repeated";
    } else {
        // The fixed seed gives the same filler in every run of the bench.
        std::mt19937 gen(5);
        for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    }
    // The line end keeps the first line of the tail from joining the last filler bytes.
    bytes += std::string("\r\n") + testdata::kShippedTail;
    while (bytes.size() % 8) bytes.push_back('\0');
    bytes.append(4096, '\x33');

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"quenlo_ini_bench.exe";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);

    std::vector<double> ours, system;
    // Overwritten in each round, so the comparison at the end uses the sums of the last one.
    size_t a = 0, b = 0;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        a = OursOnce(path);
        auto t1 = std::chrono::steady_clock::now();
        // Placed between t1 and t2, so the time of the flush is charged to neither reader.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());  // the system's cache starts empty
        auto t2 = std::chrono::steady_clock::now();
        b = SystemOnce(path);
        auto t3 = std::chrono::steady_clock::now();
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        system.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    DeleteFileW(path.c_str());
    const double mo = Median(ours), ms = Median(system);
    std::printf("full tail read of a %.1f MB program file (%s), median of %d runs\n", bytes.size() / 1048576.0,
                source.c_str(), runs);
    std::printf("  IniFile                   %8.2f ms\n", mo);
    std::printf("  GetPrivateProfileStringW  %8.2f ms\n", ms);
    // Above 1 means IniFile is faster: 50 ms against 2 ms prints 25.0.
    std::printf("  ratio (profile functions / IniFile): %.1f\n", ms / mo);
    std::printf("  checksums %zu %zu (the two reads %s)\n", a, b, a == b ? "agree" : "DIFFER");
    return a == b ? 0 : 1;
}
