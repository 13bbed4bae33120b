// The relay build's binding of a dialog's browsers.
#pragma once

class CQuenloDlg;

namespace relay {

// Section and key of the tail (or tail.ini) that only the relay build reads: the harness's
// port on 127.0.0.1.
inline constexpr const wchar_t* kSettingsSection = L"RELAY";
inline constexpr const wchar_t* kPortKey = L"PORT";

// Connects to the harness (once per process) and binds the dialog's four browsers to it.
// Without a harness the dialog keeps its hosted controls, and the log says why.
void BindDialog(CQuenloDlg& dialog);

}  // namespace relay
