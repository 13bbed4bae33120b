/*
 * Checks that each run mode yields the right dialog class, or none, and that Create calls the
 * browser binding hook with that dialog even when it fails to make the window.
 */
#include "app/mode_dialogs.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "installer/quenlo_dlg.h"
#include "uninstaller/uninstaller_dlg.h"
#include "updater/web_updater_dlg.h"

namespace {

const std::type_info* bound = nullptr;
// On a reference to a polymorphic class typeid gives the object's actual class, so an updater is
// told apart from its installer base.
void RecordBinding(CQuenloDlg& dialog) { bound = &typeid(dialog); }

TEST(ModeDialogs, EachModeRunsItsDialogWithItsBrowsersBound)
{
    struct Case {
        app::RunMode mode;
        const std::type_info* dialog;  // null: no dialog
    };
    const Case cases[] = {
        {app::RunMode::Install, &typeid(CQuenloDlg)},
        {app::RunMode::Update, &typeid(WebUpdaterDlg)},
        {app::RunMode::UpdateBlocked, &typeid(WebUpdaterDlg)},
        {app::RunMode::Uninstall, &typeid(WebUninstallerDlg)},
        {app::RunMode::SelfDelete, nullptr},
    };
    app::browserBinding = RecordBinding;
    for (const Case& c : cases) {
        // Cleared for each case so that a binding left from the previous mode cannot satisfy the
        // check.
        bound = nullptr;
        std::unique_ptr<app::IModeDialog> dialog = app::MakeModeDialog(c.mode);
        ASSERT_EQ(c.dialog != nullptr, dialog != nullptr) << static_cast<int>(c.mode);
        if (!dialog) continue;
        // The test program has no dialog template: the window is not made, but the binding came first.
        EXPECT_FALSE(dialog->Create());
        ASSERT_NE(nullptr, bound);
        EXPECT_EQ(*c.dialog, *bound) << static_cast<int>(c.mode);
    }
    app::browserBinding = nullptr;
}

}  // namespace
