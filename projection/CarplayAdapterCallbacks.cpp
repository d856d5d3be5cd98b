// The CarPlay library's callbacks: they run on the library's threads and reach the UI thread only
// through messages to the adapter's window.
#include <cstring>

#include "core/GlobalHelpers.h"
#include "core/SettingsStore.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"

namespace {
CCarplayAdapter* Self(void* ctx) {
    return static_cast<CCarplayAdapter*>(ctx);
}
} // namespace

void CCarplayAdapter::OnControlStatus(void* ctx, int status) {
    CCarplayAdapter* a = Self(ctx);
    if (!a || status == a->m_iControlStatus) return;
    a->m_iControlStatus = status;
    a->SendUi(WM_CARPLAY_MSG_CODE, 2, status);
}

void CCarplayAdapter::OnStatus3(void* ctx, int first, int second, int third) {
    CCarplayAdapter* a = Self(ctx);
    if (!a || a->m_iTestMode) return;
    const int values[3] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        if (values[i] == a->m_iStatus[i]) continue;
        a->m_iStatus[i] = values[i];
        a->SendUi(WM_CARPLAY_MSG_CODE, static_cast<WPARAM>(3 + i), values[i]);
    }
}

void CCarplayAdapter::ApplyModes(const CarplayModes& modes) {
    std::memcpy(&m_modes, &modes, sizeof m_modes);
    SendUi(WM_CARPLAY_MSG_CODE, 6, 0);
}

void CCarplayAdapter::OnConnectState(void* ctx, int connected) {
    CCarplayAdapter* a = Self(ctx);
    if (!a) return;
    DebugPrintfA("[%s] : inConnect = %s\n", "CCarplayAdapter::ConnectState", connected ? "TRUE" : "FALSE");
    if (!a->m_iTestMode) {
        if (connected) {
            a->SendUi(WM_CARPLAY_ARRIVED_MSG, 0, 0);
        } else {
            if (a->m_iControlStatus) {
                a->m_bUserSelectAudioSRC = 0;
                a->m_bUserSelectNativeUI = 0;
                a->SetSettingWord(Settings::idCarPlayLastSRC, a->SettingWord(Settings::idCurSRC));
                a->SetSettingWord(Settings::idCarPlayLastUI, a->SettingWord(4));
                DebugPrintfA(
                    "##CCarplayAdapter::ConnectState: idCarPlayLastSRC=0x%x, idCarPlayLastUI=0x%x\r\n",
                    static_cast<unsigned>(a->SettingWord(Settings::idCarPlayLastSRC)),
                    static_cast<unsigned>(a->SettingWord(Settings::idCarPlayLastUI)));
            }
            a->SendUi(WM_CARPLAY_REMOVED_MSG, 0, 0);
            a->ApplyModes(CarplayModes{2, 2, 0, 0, 0, 0});
            a->SendUi(WM_CARPLAY_MSG_CODE, 9, 0);
        }
    }
    DebugPrintfA("[%s] ---------\n", "CCarplayAdapter::ConnectState");
}

void CCarplayAdapter::OnIap2ConnectState(void* ctx, int connected) {
    CCarplayAdapter* a = Self(ctx);
    if (!a) return;
    DebugPrintfA("[%s] : inConnect = %s\n", "CCarplayAdapter::IAP2ConnectState",
                 connected ? "TRUE" : "FALSE");
    a->SendUi(WM_CARPLAY_MSG_CODE, 10, connected);
}

void CCarplayAdapter::OnModesChanged(void* ctx, const CarplayModes* modes) {
    CCarplayAdapter* a = Self(ctx);
    if (!a || !modes || a->m_iTestMode) return;
    a->ApplyModes(*modes);
}

void CCarplayAdapter::OnNativeUI(void* ctx) {
    CCarplayAdapter* a = Self(ctx);
    if (!a || a->m_iTestMode) return;
    a->SendUi(WM_CARPLAY_MSG_CODE, 7, 0);
}

void CCarplayAdapter::OnDuck(void* ctx, double, double level) {
    CCarplayAdapter* a = Self(ctx);
    if (a) a->SendUi(WM_CARPLAY_MSG_CODE, 8, static_cast<LPARAM>(static_cast<int>(level * 100)));
}

void CCarplayAdapter::OnUnduck(void* ctx) {
    CCarplayAdapter* a = Self(ctx);
    if (a) a->SendUi(WM_CARPLAY_MSG_CODE, 9, 0);
}

// The phone asked the head unit to stop using Bluetooth for it: give back what it lent us.
void CCarplayAdapter::UnborrowAfterBluetooth() {
    if (!m_bSpeechHeld) return;
    m_bSpeechHeld = 0;
    CCarplayApi& api = CCarplayApi::Get();
    if (!m_bReverse) api.CarplayAPIChangeResourceMode(1, 4, 0, 0, 0, 0);
    api.CarplayAPIChangeResourceMode(2, 4, 0, 0, 0, 0);
    api.CarplayAPIChangeAppState(0, -1, 0, "DisableBluetooth");
}

void CCarplayAdapter::OnDisableBluetooth(void* ctx, const BYTE* address) {
    CCarplayAdapter* a = Self(ctx);
    if (!a) return;
    char text[18] = {};
    if (address) FormatMacAddress(address, text, TRUE);
    DebugPrintfA("[%s]: %s\n", "CCarplayAdapter::DisableBluetooth", text);
    a->PostUi(WM_CARPLAY_MSG_CODE, 15, 0);
    if (!a->m_bSpeechHeld) return;
    a->UnborrowAfterBluetooth();
    if (!a->m_bReverse) CCarplayApi::Get().CarplayAPIRequestUI("");
}

void CCarplayAdapter::SetBluetoothPhoneStatus(BOOL active) {
    DebugPrintfA("[%s] : %d\r\n", "CCarplayAdapter::SetBluetoothPhoneStatus", active);
    m_bPhoneActive = active ? 1 : 0;
    if (!active && m_iControlStatus) {
        DebugPrintfA("[%s] : Disable Bluetooth \n", "CCarplayAdapter::SetBluetoothPhoneStatus");
        PostUi(WM_CARPLAY_MSG_CODE, 15, 0);
        UnborrowAfterBluetooth();
    }
}

void CCarplayAdapter::OnPositionStart(void* ctx, const BYTE* flags) {
    if (CCarplayAdapter* a = Self(ctx)) a->m_pascd.OnStart(flags);
}

void CCarplayAdapter::OnPositionStop(void* ctx) {
    if (CCarplayAdapter* a = Self(ctx)) a->m_pascd.OnStop();
}

void CCarplayAdapter::OnPhoneAudioFormat(void* ctx, int format) {
    if (CCarplayAdapter* a = Self(ctx)) a->PostUi(WM_CARPLAY_MSG_CODE, 11, format);
}

void CCarplayAdapter::OnSiriAudioFormat(void* ctx, int format) {
    if (CCarplayAdapter* a = Self(ctx)) a->SendUi(WM_CARPLAY_MSG_CODE, 14, format);
}

void CCarplayAdapter::OnRightHandDrive(void* ctx, int* value) {
    CCarplayAdapter* a = Self(ctx);
    if (a && value) *value = a->SettingWord(Settings::dwDriveType) != 0 ? 1 : 0;
}

void CCarplayAdapter::OnInitialModes(void* ctx, CarPlayInitialModes* out, void*) {
    CCarplayAdapter* a = Self(ctx);
    if (!a || !out) return;
    const char* who = "CCarplayAdapter::GetInitialModes";
    const int P = a->m_iPowerState, R = a->m_bReverse, B = a->m_bPhoneActive;
    const int N = a->m_bUserSelectNativeUI, A = a->m_bUserSelectAudioSRC;
    auto cls = [a](int word) { return static_cast<int>(a->SettingWord(word) >> 16); };
    CarPlayInitialModes m{};
    auto screen = [&m](int t, int p, int tc, int bc) {
        m.screenType = t, m.screenPriority = p, m.screenTakeConstraint = tc, m.screenBorrowConstraint = bc;
    };
    auto audio = [&m](int t, int p, int tc, int bc) {
        m.audioType = t, m.audioPriority = p, m.audioTakeConstraint = tc, m.audioBorrowConstraint = bc;
    };
    BOOL prompt = 0;
    int tag;
    if (P != 1)
        tag = 1, screen(3, 500, 1000, 1000);
    else if (R)
        tag = 2, screen(3, 500, 1000, 1000);
    else if (B)
        tag = 3, screen(3, 500, 1000, 1000);
    else if (N)
        tag = 5, screen(1, 500, 500, 100), prompt = 1;
    else if (cls(Settings::idCarPlayLastUI) == 14)
        tag = 6, screen(1, 100, 100, 100);
    else
        tag = 7, screen(1, 500, 500, 100), prompt = 1;
    DebugPrintfA("[%s] screen %d \n", who, tag);
    if (P != 1)
        tag = 1, audio(3, 500, 1000, 1000);
    else if (B)
        tag = 2, audio(3, 500, 1000, 1000);
    else if (cls(Settings::idCurSRC) == 4)
        tag = 4, audio(1, 100, 100, 100);
    else if (A)
        tag = 5, audio(1, 500, 500, 100);
    else if (cls(Settings::idCarPlayLastSRC) == 14)
        tag = 6, audio(1, 100, 100, 100);
    else
        tag = 7, audio(1, 500, 500, 100);
    DebugPrintfA("[%s] audio %d \n", who, tag);
    m.phoneCall = -1;
    m.speech = B ? 1 : -1;
    m.navigation = -1;
    a->m_bConnectPrompt = prompt;
    std::memcpy(out, &m, sizeof m);
    a->m_initialModes = m;
    a->m_bSpeechHeld = m.speech == 1 ? 1 : 0;
}

void CCarplayAdapter::OnBluetoothIds(void* ctx, BYTE** ids, int capacity, int* count) {
    if (CCarplayAdapter* a = Self(ctx)) a->QueryBluetoothIDs(ids, capacity, count);
}

void* CCarplayAdapter::OnEcho(void* ctx) {
    return ctx;
}

// The phone's clock is outside input: a time before this program was built, or decades after,
// is a broken or hostile phone and must not move the unit's clock.
BOOL CCarplayAdapter::IsPlausiblePhoneTime(uint64_t seconds) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    GetBuildDate(&y, &mo, &d, &h, &mi, &s);
    SYSTEMTIME build{};
    build.wYear = static_cast<WORD>(y);
    build.wMonth = static_cast<WORD>(mo);
    build.wDay = static_cast<WORD>(d);
    FILETIME ft;
    if (!SystemTimeToFileTime(&build, &ft)) return FALSE;
    const uint64_t buildTicks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // The build's local date: a day of slack for the time zones.
    const uint64_t earliest = buildTicks / 10000000ull - 11644473600ull - 86400ull;
    const uint64_t latest = earliest + kPhoneTimeSpanYears * 366ull * 86400ull;
    return seconds >= earliest && seconds <= latest;
}

void CCarplayAdapter::OnTimeUpdate(void* ctx, DWORD low, DWORD high) {
    if (!Self(ctx)) return;
    const uint64_t seconds = (static_cast<uint64_t>(high) << 32) | low;
    if (!IsPlausiblePhoneTime(seconds)) {
        DebugPrintfA("WAR:[%s]: phone time %llu refused: before the build date or decades ahead\r\n",
                     "CCarplayAdapter::TimeUpdate", static_cast<unsigned long long>(seconds));
        return;
    }
    const uint64_t ticks = (seconds + 11644473600ull) * 10000000ull;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME st;
    if (FileTimeToSystemTime(&ft, &st)) SetSystemTime(&st);
}

void CCarplayAdapter::OnDeviceUUID(void* ctx, const char* text) {
    if (Self(ctx) && text) DebugPrintfA("##DeviceUUIDUpdate : %s\n", text);
}

void CCarplayAdapter::OnMacAddress(void* ctx, const BYTE* bytes, int length) {
    if (CCarplayAdapter* a = Self(ctx)) a->SetMACBytes(bytes, length);
}

void CCarplayAdapter::OnPhoneCallStatus(void* ctx, int status) {
    if (Self(ctx))
        DebugPrintfA("[%s] : Phone Call Status has been changed to %d\n",
                     "CCarplayAdapter::UpdatePhoneCallStatus", status);
}

void CCarplayAdapter::OnIperfOutput(void* ctx, const char* text) {
    CCarplayAdapter* a = Self(ctx);
    if (!a) return;
    if (text) {
        const std::u16string w = plat::FromUtf8(text);
        EnterCriticalSection(&a->m_csIperf);
        a->m_strIperfOutput.Append(w.c_str());
        LeaveCriticalSection(&a->m_csIperf);
    }
    a->PostUi(WM_CARPLAY_MSG_CODE, 12, 0);
}

void CCarplayAdapter::OnIperfResult(void* ctx, const char* text) {
    CCarplayAdapter* a = Self(ctx);
    if (!a) return;
    const std::u16string w = text ? plat::FromUtf8(text) : std::u16string();
    EnterCriticalSection(&a->m_csIperf);
    a->m_strIperfResult.Assign(w.c_str());
    LeaveCriticalSection(&a->m_csIperf);
    a->PostUi(WM_CARPLAY_MSG_CODE, 13, 0);
}
