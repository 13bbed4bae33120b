#include "app/run_mode.h"

#include <cwchar>

namespace app {

namespace {

constexpr RunModeInfo kInstall{RunMode::Install, 1, L"[INSTALLATION MODE] %s has started!",
                               L"[INSTALLATION MODE] %s has finished!"};

struct ModeWord {
    const wchar_t* word;
    RunModeInfo info;
};

// In the order the words are compared.
constexpr ModeWord kModeWords[] = {
    {L"MODE_LOCAL", kInstall},
    {L"MODE_UPDATE",
     {RunMode::Update, 3, L"[UPDATE MODE] %s has started!", L"[UPDATE MODE] %s has finished!"}},
    {L"MODE_UPDATE_BLOCKED",
     {RunMode::UpdateBlocked, 4, L"[UPDATE BLOCKED VERSION MODE] %s has started!",
      L"[UPDATE BLOCKED VERSION MODE] %s has finished!"}},
    {L"MODE_UNINSTALL", {RunMode::Uninstall, 1, nullptr, L"[UN-INSTALLATION MODE] %s has finished!"}},
    {L"SD_OE", {RunMode::SelfDelete, 5, nullptr, nullptr}},
};

}  // namespace

const RunModeInfo* FindRunMode(int argc, const wchar_t* const* argv)
{
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) return &kInstall;
    for (const ModeWord& m : kModeWords) {
        if (std::wcscmp(argv[1], m.word) == 0) return &m.info;
    }
    return nullptr;
}

}  // namespace app
