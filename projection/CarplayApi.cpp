#include "projection/CarplayApi.h"

#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Process.h"

CCarplayApi& CCarplayApi::Get() {
    static CCarplayApi* api = new CCarplayApi; // its threads may call back until the process ends
    return *api;
}

// Loaded once for the process and never unloaded: the library's threads keep calling back.
BOOL CCarplayApi::Load() {
    if (m_hModule) return TRUE;
    HMODULE module = LoadLibrary(u"CarplayAPI.dll");
    if (!module) {
        DebugPrintfA("Load CarplayAPI.dll failed! err = %u\n", static_cast<unsigned>(GetLastError()));
        return FALSE;
    }
#define CARPLAY_API_LOOKUP(name, params, args, missing)                                                      \
    m_##name = reinterpret_cast<name##Fn>(GetProcAddress(module, #name));                                    \
    if (!m_##name) DebugPrintfA("CarplayAPI.dll: %s Miss\n", #name);
    CARPLAY_API_ENTRIES(CARPLAY_API_LOOKUP)
#undef CARPLAY_API_LOOKUP
    m_hModule = module;
    return TRUE;
}

void CCarplayApi::Missing(const char* name) {
    DebugPrintfA("ERR:[CCarplayApi]: %s is not in the CarPlay library\n", name);
}
