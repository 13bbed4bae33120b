// The program runs with administrator rights, usually from the Downloads folder, where anyone
// can drop a DLL beside it. Libraries loaded after start-up are taken from the system folder only.
#pragma once

namespace app {

// Returns false when the system offers no way to restrict the search.
bool RestrictDllSearchToSystemFolder();

}  // namespace app
