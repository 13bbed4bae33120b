// The cleanup run (SD_OE): started by the uninstaller from a copy of the program, it waits for
// the uninstaller's process to end and deletes the bin and media folders once more.
#pragma once

namespace uninstaller {

// The SD_OE branch of the entry point: argv[2] the process to wait for, argv[3] the back-end
// name, argv[4] the installation path. Returns when the deletion processes are started.
void RunSelfDelete(int argc, const wchar_t* const* argv);

}  // namespace uninstaller
