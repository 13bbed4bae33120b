/*
 * Connects dialogs to a relay on the local machine when the settings name a port. The first
 * BindDialog call reads the port, connects and registers four browsers; each call then hands those
 * shared browsers to its dialog if the link is up. Otherwise the dialog is left untouched.
 */
#include "relay/relay_binding.h"

#include "config/ini_file.h"
#include "config/tail_parser.h"
#include "installer/quenlo_dlg.h"
#include "logging/logger.h"
#include "relay/relay_link.h"
#include "resources/resource_ids.h"

namespace relay {

namespace {

// The link and its browsers live as long as the process: a dialog lets go of its browsers only
// in its destructor.
struct Session {
    // Declared first because the browsers take it by reference: it is built before them and
    // destroyed after them.
    RelayLink link;
    RelayBrowser page{link, IDC_PAGE_BROWSER};
    RelayBrowser preloader{link, IDC_PRELOADER_BROWSER};
    RelayBrowser reportA{link, IDC_REPORT_BROWSER_A};
    RelayBrowser reportB{link, IDC_REPORT_BROWSER_B};
    bool tried = false;
};

Session& TheSession()
{
    static Session session;
    return session;
}

}  // namespace

void BindDialog(CQuenloDlg& dialog)
{
    Session& s = TheSession();
    if (!s.tried) {
        // Set before the attempt, so a failure is not retried for later dialogs.
        s.tried = true;
        IniFile ini;
        const std::wstring tail = Utils::GetTailFilePath();
        // An unloadable file and an absent key both give 0, which ends in the "no port" message.
        const int port = ini.Load(tail) ? ini.GetInt(kSettingsSection, kPortKey, 0) : 0;
        if (port <= 0) {
            CLogger::Log(L"relay::BindDialog", __LINE__, false, L"Relay: no [%s] %s in %s", kSettingsSection, kPortKey, tail);
        } else if (!s.link.Connect(port)) {
            CLogger::Log(L"relay::BindDialog", __LINE__, true, L"Relay: cannot connect to 127.0.0.1:%d", port);
        } else {
            CLogger::Log(L"relay::BindDialog", __LINE__, false, L"Relay: connected to 127.0.0.1:%d", port);
            // Inside the one-time block, so each browser is added to the link just once.
            for (RelayBrowser* b : {&s.page, &s.preloader, &s.reportA, &s.reportB}) s.link.AddBrowser(b);
        }
    }
    // Checked on each call, as the link may be down although the first attempt succeeded.
    if (!s.link.Connected()) return;
    dialog.UseBrowsers(&s.page, &s.preloader, &s.reportA, &s.reportB);
    // Both targets are set again for every dialog bound, to the dialog of this call.
    s.link.SetActionSink(&dialog);
    s.link.SetCloseTarget(&dialog);
}

}  // namespace relay
