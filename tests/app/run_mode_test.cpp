/*
 * Checks how an argument vector selects a run mode. Find passes a list of words to FindRunMode,
 * and the tests compare the mode, logger category and log line formats of the result, or expect
 * null for a word that is not known.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

namespace {

using app::RunMode;

// The vector ends with this call while the tests go on reading the result, so the result must not
// depend on it.
const app::RunModeInfo* Find(std::initializer_list<const wchar_t*> args)
{
    std::vector<const wchar_t*> argv(args);
    return app::FindRunMode(static_cast<int>(argv.size()), argv.data());
}

TEST(RunMode, TableOfModes)
{
    struct Row {
        std::initializer_list<const wchar_t*> args;
        RunMode mode;
        int category;
        const wchar_t* started;
        const wchar_t* finished;
    };
    // The row with "extra" shows that words after the mode word do not matter.
    const Row rows[] = {
        {{L"Quenlo.exe"}, RunMode::Install, 1, L"[INSTALLATION MODE] %s has started!",
         L"[INSTALLATION MODE] %s has finished!"},
        {{L"Quenlo.exe", L"MODE_LOCAL"}, RunMode::Install, 1, L"[INSTALLATION MODE] %s has started!",
         L"[INSTALLATION MODE] %s has finished!"},
        {{L"Quenlo.exe", L"MODE_UPDATE"}, RunMode::Update, 3, L"[UPDATE MODE] %s has started!",
         L"[UPDATE MODE] %s has finished!"},
        {{L"Quenlo.exe", L"MODE_UPDATE_BLOCKED", L"extra"}, RunMode::UpdateBlocked, 4,
         L"[UPDATE BLOCKED VERSION MODE] %s has started!", L"[UPDATE BLOCKED VERSION MODE] %s has finished!"},
        {{L"Quenlo.exe", L"MODE_UNINSTALL"}, RunMode::Uninstall, 1, nullptr,
         L"[UN-INSTALLATION MODE] %s has finished!"},
        {{L"Quenlo.exe", L"SD_OE"}, RunMode::SelfDelete, 5, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        const app::RunModeInfo* m = Find(r.args);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(r.mode, m->mode);
        EXPECT_EQ(r.category, m->loggerCategory);
        // A null in the row means the mode must have no such line, which is not the same as an
        // empty one.
        if (r.started) EXPECT_STREQ(r.started, m->startedLine);
        else EXPECT_EQ(nullptr, m->startedLine);
        if (r.finished) EXPECT_STREQ(r.finished, m->finishedLine);
        else EXPECT_EQ(nullptr, m->finishedLine);
    }
}

TEST(RunMode, OnlyTheExactWordSelectsAMode)
{
    // An empty word is refused, although leaving the word out selects Install.
    for (const wchar_t* word : {L"mode_update", L"MODE_UPDATE ", L"MODE_UPDATEX", L"", L"MODE_", L"sd_oe", L"/MODE_LOCAL"}) {
        EXPECT_EQ(nullptr, Find({L"Quenlo.exe", word})) << "argument: [" << testing::PrintToString(std::wstring(word)) << "]";
    }
}

TEST(RunMode, NoArgumentVectorMeansTheInstaller)
{
    // With a count of 0 the vector is null, so not even the program name may be read.
    ASSERT_NE(nullptr, app::FindRunMode(0, nullptr));
    EXPECT_EQ(RunMode::Install, app::FindRunMode(0, nullptr)->mode);
}

}  // namespace
