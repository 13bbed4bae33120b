// The image's load configuration. Its one setting that matters here makes the system loader
// take the program's own imports from the system folder only (honoured since Windows 10 1607),
// so a DLL dropped beside the program in the Downloads folder is not loaded with it.
#include <windows.h>

extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {
    sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32),
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    LOAD_LIBRARY_SEARCH_SYSTEM32,  // DependentLoadFlags
    0, 0, 0, 0,
};
