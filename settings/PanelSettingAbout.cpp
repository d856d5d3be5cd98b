// The About tab: its texts from "OPD1:", the MCU and the CarPlay adapter, the QR code, the update
// buttons and the MCU update request, and the tap sequence that leads to the factory page.
#include "settings/PanelSettingAbout.h"

#include "core/AppConfigProxy.h"
#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/update/PanelUpdate.h"
#include "devices/update/PanelUpdateARM.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"
#include "settings/PanelSettingWrapper.h"

// Both version texts are compiled in, not read from the unit. They go unchanged into their rows
// and into the QR text.
const WCHAR CPanelSettingAbout::kSoftwareVersion[] = u"K47_V1.9.5.8";
const WCHAR CPanelSettingAbout::kHardwareVersion[] = u"J58_V1.3.0";

namespace {

// Indexes into the skin's texture table, looked up through Tex. The QR background texture serves
// twice: as the plate under the symbol and as the face handed to the tap button, which is not
// drawn.
constexpr int kTexRow = 289, kTexQRBackground = 604;
constexpr int kTexButton = 609, kTexButtonPressed = 608;
// Resource string ids. Each use goes through GetResourceStringOr with an English text, so a
// language without the string still shows something readable.
constexpr UINT kTextOS = 196, kTextSoftware = 197, kTextMCU = 198, kTextHardware = 199, kTextUpdate = 224;
constexpr UINT kTextConfirmMCU = 225, kTextPressRES = 226, kTextNoUpdateFile = 229, kTextAbout = 148;
const WCHAR kFactoryCaption[] = u"工厂模式";
const WCHAR kOSFallback[] = u"WCE6.0-R3-131231";

// The vertical layout is in plain units that do not follow the screen size. RowCentre, the QR
// position and the page height in Initialize all build on these values, so a change here moves
// them together.
constexpr float kRowHeight = 80.0f;
constexpr float kFirstRow = 40.0f; // below the top edge
constexpr float kMacGap = 70.0f;
constexpr float kQRBelowMac = 265.0f;
// The three squares share one centre and must keep their order of size: the plate of 400 holds the
// symbol of 360, and the tap area of 300 lies inside the symbol.
constexpr float kQRBackSide = 400.0f, kQRSide = 360.0f, kTapSide = 300.0f;
constexpr float kCaption = 22.0f;

const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kDarkGrey[4] = {0.2f, 0.2f, 0.2f, 1};
const GLfloat kBlack[4] = {0, 0, 0, 1};

// Scales a horizontal measure to the screen width. Only the side margins of the rows use it.
float SX(float v) {
    return v * ScreenMetrics::ScaleX();
}
constexpr auto Tex = &SkinTexture;
// The caption size at which a text fits a button's width (a long word in some languages).
int FittedCaption(CTextGL* t, const WCHAR* text, int size, int room) {
    // Without a usable text object nothing can be measured, so the wanted size goes back
    // unchanged.
    if (!t || !t->IsReady() || !text) return size;
    // Steps down one size at a time and stops at the first that fits. At 12 the loop ends without
    // measuring, so a very long text gets 12 even if it is still too wide. The shared text object
    // keeps the last trial text and scale, which is why DrawRow sets both again before drawing.
    for (; size > 12; --size) {
        t->SetTextScale(static_cast<float>(size) / 32.0f, static_cast<float>(size) / 32.0f);
        t->SetText(text);
        int w = 0, h = 0;
        t->GetTextExtent(&w, &h);
        if (w <= room) break;
    }
    return size;
}
// Centre of row r (0 = the OS label) below the page's top edge; the MAC rows sit lower.
float RowCentre(float top, int r) {
    // Y grows upwards, so lower rows have smaller values. With a top of 240, row 0 is centred at
    // 240 - 40 - 40 = 160 and row 1 at 80. Row 11 lies at 160 - 880 - 70 = -790, because rows 10
    // and 11 get the extra gap.
    return top - kFirstRow - kRowHeight / 2 - kRowHeight * static_cast<float>(r) - (r >= 10 ? kMacGap : 0.0f);
}

} // namespace

CPanelSettingAbout::~CPanelSettingAbout() = default;

// The settings store hangs on the skin as its UI context. The result is null without a skin or
// context, so callers test it before every use.
CSettingsStore* CPanelSettingAbout::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

void CPanelSettingAbout::OnWrapperSetUp(CPanelSettingWrapper* wrapper) {
    // A null wrapper clears the pointer instead of leaving an old one.
    m_pConfig = wrapper ? wrapper->GetConfigProxy() : nullptr;
}

// ---- set-up -------------------------------------------------------------------------------------

void CPanelSettingAbout::ReadOemTexts() {
    static const WCHAR kName[] = u"CPanelSettingAbout::Initialize";
    // The fallback goes in first and is replaced only by a non-empty text from the driver, so
    // every failure below still leaves something to show.
    m_strOSVersion.Assign(kOSFallback);
    // Zeroed so that a device that cannot be opened gives a hardware id of all zeros in the usual
    // format, not random bytes.
    BYTE uuid[OEM_UUID_BYTES] = {};
    HANDLE h = CAppConfigProxy::OpenOemSectorDevice();
    if (h == INVALID_HANDLE_VALUE || !h) {
        DebugPrintf(u"ERR:[%s]: hOem is invalid\r\n", kName);
    } else {
        // One character longer than the driver may fill, so the terminator has a place even when
        // the answer takes the whole buffer. DeviceIoControl counts in bytes, hence the divisions
        // by sizeof(WCHAR) below.
        WCHAR os[OEM_OS_VERSION_BYTES / sizeof(WCHAR) + 1] = {};
        DWORD got = 0;
        if (DeviceIoControl(h, IOCTL_OEM_GET_OS_VERSION, nullptr, 0, os, OEM_OS_VERSION_BYTES, &got,
                            nullptr) &&
            got >= sizeof(WCHAR)) {
            // Bounded by what the driver returned, even without its terminator.
            os[got / sizeof(WCHAR) < OEM_OS_VERSION_BYTES / sizeof(WCHAR)
                   ? got / sizeof(WCHAR)
                   : OEM_OS_VERSION_BYTES / sizeof(WCHAR)] = 0;
            if (os[0]) m_strOSVersion.Assign(os);
        } else {
            DebugPrintf(u"ERR:[%s]: the OS version cannot be read (%u)\r\n", kName, GetLastError());
        }
        DebugPrintf(u"MSG:[%s] OSVersion[%s]\r\n", kName, m_strOSVersion.GetText());
        DebugPrintf(u"MSG:[%s] AppProxyGetUUID ++ \r\n", kName);
        got = 0;
        if (!DeviceIoControl(h, IOCTL_OEM_GET_UUID, nullptr, 0, uuid, sizeof uuid, &got, nullptr) ||
            got != sizeof uuid) {
            DebugPrintf(u"ERR:[%s]: the hardware id cannot be read (%u)\r\n", kName, GetLastError());
            // A failed or short read may have filled part of the buffer. Clearing it prevents an
            // id that mixes real bytes with zeros.
            std::memset(uuid, 0, sizeof uuid);
        }
        DebugPrintf(u"MSG:[%s] AppProxyClose \r\n", kName);
        CloseHandle(h);
    }
    // Four little-endian words, each as its high then its low half.
    unsigned half[8];
    for (int w = 0; w < 4; ++w) {
        // The bytes 78 56 34 12 give v = 0x12345678, which prints as "1234-5678". The DWORD casts
        // come before the shifts so that a top byte of 0x80 or more does not shift into the sign
        // bit of an int.
        const DWORD v = uuid[4 * w] | (DWORD(uuid[4 * w + 1]) << 8) | (DWORD(uuid[4 * w + 2]) << 16) |
                        (DWORD(uuid[4 * w + 3]) << 24);
        half[2 * w] = v >> 16;
        half[2 * w + 1] = v & 0xFFFF;
    }
    // Eight groups of four digits and seven dashes make 39 characters, plus the terminator.
    WCHAR id[64];
    swprintf_s16(id, 64, u"%04X-%04X-%04X-%04X-%04X-%04X-%04X-%04X", half[0], half[1], half[2], half[3],
                 half[4], half[5], half[6], half[7]);
    DebugPrintf(u"MSG:[%s] wcUUID[%s]\r\n", kName, id);
    m_strHardwareID.Assign(id);
    DebugPrintf(u"MSG:[%s] m_strHardwareID[%s]\r\n", kName, m_strHardwareID.GetText());
}

BOOL CPanelSettingAbout::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int H = ScreenMetrics::Height();
    const int content = ContentWidth();
    // The page's origin is the middle of the screen, so half the height is the top edge from which
    // RowCentre counts down.
    m_fTop = static_cast<float>(H) / 2;
    m_fRowWidth = static_cast<float>(content) - 2 * SX(12);
    // Measured from row 11, the CarPlay MAC value, which is the last row. The tap area, the plate
    // and the symbol all use this one centre.
    m_fQRY = RowCentre(m_fTop, 11) - kQRBelowMac;
    // Tall enough for the QR code and a margin under it.
    const int tall = static_cast<int>(930 + H);
    // The screen height cancels out here: the lower edge of the plate is always 1495 below the
    // top, so needed is 1535 with its margin of 40. A 480-high screen gives tall = 1410 and the
    // page takes 1535; a 720-high one gives 1650 and tall wins.
    const int needed = static_cast<int>(m_fTop - (m_fQRY - kQRBackSide / 2) + 40);
    const int height = tall > needed ? tall : needed;
    InitFrame(height, TRUE);
    // The ground covers the whole page, its rim just outside it.
    SetBackdrop(skin, 0.0f, m_fTop - static_cast<float>(height) / 2, static_cast<float>(content + 24),
                static_cast<float>(height + 24));

    ReadOemTexts();
    m_strSoftwareVersion.Assign(kSoftwareVersion);
    m_strHardwareVersion.Assign(kHardwareVersion);
    // A placeholder until the MCU reports its version through OnMCUCmd.
    m_strMCUVersion.Assign(u"V1.0.0");
    m_strCarPlayMAC.Assign(CCarplayAdapter::GetInstance()->GetMAC());
    DebugPrintf(u"MSG:[%s] m_strCarPlayMAC[%s]\r\n", u"CPanelSettingAbout::Initialize",
                m_strCarPlayMAC.GetText());

    m_pRow = Tex(skin, kTexRow);
    m_pQRBackground = Tex(skin, kTexQRBackground);

    CSettingsStore* s = Store();
    const int language = s ? s->GetInt(Settings::idLanguage) : 0;
    const float buttonX = static_cast<float>(content) / 2 - 100.0f;
    // The row numbers must match the value rows drawn by Render: entry i there has its value in
    // row 2 * i + 1, so software is 3, MCU 5 and hardware 7. Moving an entry in one place means
    // moving it in the other.
    struct {
        CButtonGL* button;
        int id;
        int row;
        const WCHAR* caption;
    } buttons[] = {
        {&m_btnUpdateARM, IDC_SETTING_BTN_UPDATE_ARM, 3, GetResourceStringOr(kTextUpdate, u"Update")},
        {&m_btnUpdateMCU, IDC_SETTING_BTN_UPDATE_MCU, 5, GetResourceStringOr(kTextUpdate, u"Update")},
        {&m_btnFactory, IDC_SETTING_BTN_FACTORY, 7, kFactoryCaption},
    };
    for (auto& b : buttons) {
        b.button->Initialize(b.id, this, Tex(skin, kTexButton), nullptr, Tex(skin, kTexButtonPressed),
                             nullptr, nullptr, nullptr, nullptr, nullptr);
        b.button->SetSizeWH(150, 60, FALSE);
        b.button->SetCaption(b.caption, FALSE, nullptr);
        b.button->SetCaptionAlign(5, 0, 0);
        // The skin's key face is dark: a dark caption would not be read on it.
        b.button->SetCaptionColor(kWhite, kDarkGrey);
        // In Russian the two update buttons start from a smaller size. The factory caption is a
        // fixed text that does not depend on the language, so it keeps the normal one.
        const bool small = b.id != IDC_SETTING_BTN_FACTORY && language == LANGUAGE_RUSSIAN;
        // The room is the button's width of 150 less 8 on each side.
        int size = FittedCaption(textObject, b.caption, small ? 19 : 22, 150 - 16);
        b.button->SetCaptionSize(size, size);
        b.button->SetSubCaptionSize(small ? 15 : 17);
        b.button->SetPos(buttonX, RowCentre(m_fTop, b.row), 0.0f, FALSE);
        b.button->SetNotify(PanelOnNotify, this);
    }
    // One rule for the software update: the package the update page installs.
    m_btnUpdateARM.SetEnable(FileExists(CPanelUpdateARM::kPackage));
    // Only the file's existence is tested here; its content is checked by CheckMCUUpdateFile when
    // the button is pressed.
    m_btnUpdateMCU.SetEnable(FileExists(CPanelUpdate::kMcuBin));
    // The button is there from the start once the factory page has been opened and the setting
    // holds; otherwise OpenFactory reveals it.
    m_btnFactory.Show((s && s->GetWord(Settings::bActiveFactory)) || m_bEngineering, FALSE);

    // The tap area over the QR code: it takes touches, it is not drawn.
    m_btnTap.Initialize(IDC_SETTING_BTN_SOFTWARE_VERSION, this, m_pQRBackground, nullptr, m_pQRBackground,
                        nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnTap.SetSizeWH(static_cast<int>(kTapSide), static_cast<int>(kTapSide), FALSE);
    m_btnTap.SetClickAnimation(FALSE);
    m_btnTap.SetPos(0.0f, m_fQRY, 0.0f, FALSE);
    m_btnTap.SetNotify(PanelOnNotify, this);
    return TRUE;
}

// ---- the wrapper's notices ------------------------------------------------------------------------

void CPanelSettingAbout::OnDeviceChanged() {
    DebugPrintf(u"APP:MSG:GUI:Main: [CPanelSettingAbout::OnDeviceChanged] \r\n");
    // Files can come and go with a device, so both update buttons are tested again by the same
    // rules as in Initialize.
    m_btnUpdateMCU.SetEnable(FileExists(CPanelUpdate::kMcuBin));
    m_btnUpdateARM.SetEnable(FileExists(CPanelUpdateARM::kPackage));
}

void CPanelSettingAbout::OnMACChanged() {
    m_strCarPlayMAC.Assign(CCarplayAdapter::GetInstance()->GetMAC());
    DebugPrintf(u"MSG:[%s] m_strCarPlayMAC[%s]\r\n", u"CPanelSettingAbout::OnMACChanged",
                m_strCarPlayMAC.GetText());
}

// The high word of wParam selects the kind of notice: 0 means the version is available, 1 that a
// status changed, with its index in the low word. The values themselves are read from the link,
// not from the message.
void CPanelSettingAbout::OnMCUCmd(WPARAM wParam, CCommanderEx* link) {
    if (!link) return;
    if ((wParam >> 16) == 0) {
        const int low = link->GetMcuStatus(MCU_VERSION_LOW);
        int high = link->GetMcuStatus(MCU_VERSION_HIGH);
        // A high byte of 16 counts as no high byte, so the version is then the low byte alone.
        if (high == 16) high = 0;
        // The two bytes form one decimal version number. Low 44 and high 1 give 44 + 256 = 300,
        // shown as V3.0.0; low 123 and high 0 give V1.2.3.
        m_nMCUVersion = (low | high << 8) & 0xFFFF;
        DebugPrintf(u"APP:MSG:[%s], ver_l=%d, ver_h=%d, ver=%d\r\n", u"CPanelSettingAbout::OnMCUCmd", low,
                    high, m_nMCUVersion);
        WCHAR text[32];
        swprintf_s16(text, 32, u"V%d.%d.%d", m_nMCUVersion / 100, m_nMCUVersion % 100 / 10,
                     m_nMCUVersion % 10);
        m_strMCUVersion.Assign(text);
        // The symbol is first built here, not in Initialize, because its text should hold the
        // reported MCU version and not the placeholder.
        UpdateQRCode();
        return;
    }
    if ((wParam >> 16) != 1 || (wParam & 0xFFFF) != MCU_UPDATE_STATUS) return;
    const int status = link->GetMcuStatus(MCU_UPDATE_STATUS);
    DebugPrintf(u">>>MCU_UPDATE_STATUS :%d\r\n", status);
    // The MCU is waiting for its new software, so the update page opens whether or not this page
    // has a request pending.
    if (status == MCU_UPDATE_STATUS_WAITING) {
        SwitchPage(UI_CLASS_UPDATE, 0, 0, 1, nullptr, 0);
        return;
    }
    // 0 and 1 are the MCU's answers to RequestUpdateMCU. Without a pending request they are
    // ignored, and clearing the flag first means one request is answered once. An answer equal to
    // the requested value is a success: after a request of 1, an answer of 0 counts as refused.
    if ((status == 0 || status == 1) && m_bPending) {
        m_bPending = 0;
        if (status == m_nRequested) {
            OnRequestUpdateMCUSucceed();
        } else {
            PostMessage(m_hWnd, WM_MCU_UPDATE_STATE, 4, 0);
            DebugPrintf(u"###### OnRequestUpdateMCUFailed \r\n");
        }
    }
}

// ---- MCU update -----------------------------------------------------------------------------------

void CPanelSettingAbout::RequestUpdateMCU(int value) {
    // Value and flag are set before the command goes out, so that OnMCUCmd finds them whenever the
    // answer arrives.
    m_nRequested = value;
    m_bPending = 1;
    DebugPrintf(u"###### RequestUpdateMCU : %d\r\n", value);
    if (CCommanderEx* link = GetCommander())
        link->SendValue(_ARM_MCU_UPDATE, static_cast<UINT>(value), FALSE);
}

void CPanelSettingAbout::OnRequestUpdateMCUSucceed() {
    DebugPrintf(u"###### OnRequestUpdateMCUSucceed bUpdate:%d\r\n", m_nRequested);
    CSettingsStore* s = Store();
    // Runs when the MCU has confirmed the value: 1 arms the update, 0 takes it back. The stored
    // flag follows the confirmed state, not the mere request.
    if (m_nRequested == 1) {
        if (s) {
            // The radio opens after the restart.
            s->SetWord(Settings::idCurSRC, MAKE_PANEL_ID(UI_CLASS_RADIO, 0));
            s->SetWord(Settings::bMCUSoftwareUpdateFlag, 1);
            // Written out before the box appears, because the next step is a reset of the unit, by
            // the RES button or by the box's own confirmation, and unsaved settings could be lost
            // in it.
            s->Commit();
        }
        ShowMessageBox(m_hWnd, IDC_SETTING_BOX_RES_NOTICE, PanelOnNotify, this, -1,
                       GetResourceStringOr(kTextConfirmMCU, u"Confirm Update MCU"),
                       GetResourceStringOr(kTextPressRES, u"Press RES button to \ncomplete update."), 0, 0,
                       MESSAGE_BOX_NEVER_CLOSE);
    } else if (s) {
        s->SetWord(Settings::bMCUSoftwareUpdateFlag, 0);
        s->Commit();
    }
}

// ---- QR code --------------------------------------------------------------------------------------

void CPanelSettingAbout::UpdateQRCode() {
    // The symbol is built once. Its text takes the hardware id, OS and version strings and its
    // place takes m_fQRY, so Initialize must have run before.
    if (m_bQRBuilt) return;
    m_bQRBuilt = 1;
    WCHAR text[1024];
    swprintf_s16(text, 1024,
                 u"DeviceID: %s;\r\nOS Version: %s;\r\nSoftware Version: %s;\r\nMCU Version: %s;\r\nHardware "
                 u"Version: %s;\r\n",
                 m_strHardwareID.GetText(), m_strOSVersion.GetText(), m_strSoftwareVersion.GetText(),
                 m_strMCUVersion.GetText(), m_strHardwareVersion.GetText());
    // The system code page: these texts are ASCII; anything else would be a '?'.
    size_t n = 0;
    for (const WCHAR* p = text; *p && n + 1 < sizeof m_szQRText; ++p)
        m_szQRText[n++] = *p < 0x80 ? static_cast<char>(*p) : '?';
    // The loop stops one short of the buffer's size, so this terminator always fits and an
    // overlong text is cut.
    m_szQRText[n] = 0;
    m_qr.SetText(0, this, GetSkin(), m_szQRText);
    int w = 0, h = 0;
    m_qr.GetImageSize(&w, &h);
    // Brings the symbol to a side of 360 whatever its own size: an image 45 wide is scaled by 8.
    // If no image came out, the width is 0 and the scale stays 1 to avoid the division.
    const float scale = w ? kQRSide / static_cast<float>(w) : 1.0f;
    m_qr.SetScale(scale, scale, 1.0f, FALSE);
    m_qr.SetColor(kBlack, FALSE);
    m_qr.SetPos(0.0f, m_fQRY, 0.0f, FALSE);
}

// ---- controls -------------------------------------------------------------------------------------

void CPanelSettingAbout::OnTap() {
    // The unsigned difference of two tick counts stays right when the counter wraps to zero.
    const DWORD now = GetTickCount();
    if (m_bEngineering) {
        // Once engineering mode is on, taps no longer count.
        m_nTapCount = 0;
    } else if (now - m_dwLastTap < kTapChainMs) {
        ++m_nTapCount;
        DebugPrintf(u"APP:MSG:IDC_SETTING_BTN_SOFTWARE_VERSION [%d]\r\n", m_nTapCount);
        // The first tap of a chain leaves the count at 0, so tap number n brings it to n - 1. The
        // test is therefore met exactly at tap number kTapsToFactory: if that were 5, the fifth
        // tap makes the count 4, which is above 3.
        if (m_nTapCount > kTapsToFactory - 2) {
            m_nTapCount = 0;
            // The factory page reaches the unit's insides: the settings code first.
            DebugPrintf(u"APP:MSG: Engineering Mode asks for the code\r\n");
            AskForFactory();
        }
    } else {
        // Too long a pause starts a new chain, with this tap as its first.
        m_nTapCount = 0;
    }
    m_dwLastTap = now;
}

// Both ways to the factory page, the tap sequence and the factory button, pass through here. The
// answer comes back to HandleControlMSG under IDC_SETTING_FACTORY_CODE, and only that opens the
// page.
void CPanelSettingAbout::AskForFactory() {
    ::ShowPasswordBox(m_hWnd, IDC_SETTING_FACTORY_CODE, PanelOnNotify, this, 0,
                      reinterpret_cast<DWORD_PTR>(GetResourceStringOr(kTextAbout, u"About")),
                      reinterpret_cast<DWORD_PTR>(kFactoryCaption), 0, 0, static_cast<DWORD_PTR>(-1));
}

void CPanelSettingAbout::OpenFactory() {
    if (!m_bEngineering) {
        m_bEngineering = 1;
        DebugPrintf(u"APP:MSG: Activate Engineering Mode\r\n");
    }
    m_btnFactory.Show(TRUE, FALSE);
    // Keeps the factory button visible the next time Initialize runs, even though m_bEngineering
    // is cleared on leaving the page.
    if (CSettingsStore* s = Store()) s->SetWord(Settings::bActiveFactory, 1);
    SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, SETTING_PAGE_FACTORY, nullptr, 0);
    PlaySoundEffect(0);
}

// Buttons, message boxes and the keypad all report here, told apart by idControl. For the message
// boxes wMsg 1 is the confirming answer and 2 the declining one.
void CPanelSettingAbout::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    switch (idControl) {
    case IDC_SETTING_BTN_UPDATE_ARM:
        SwitchPage(UI_CLASS_UPDATE_ARM, 0, 0, 1, nullptr, 0);
        PlaySoundEffect(0);
        break;
    case IDC_SETTING_BTN_UPDATE_MCU:
        // The button was enabled on existence alone, so the file and its checksum are tested now,
        // before the user is asked to confirm.
        if (CheckMCUUpdateFile(CPanelUpdate::kMcuBin, CPanelUpdate::kChecksum))
            ShowMessageBox(m_hWnd, IDC_SETTING_BOX_CONFIRM_MCU, PanelOnNotify, this, 0,
                           GetResourceStringOr(kTextConfirmMCU, u"Confirm Update MCU"), nullptr, 0, 0,
                           MESSAGE_BOX_NEVER_CLOSE);
        else
            ShowMessageBox(m_hWnd, IDC_SETTING_BOX_NO_MCU_FILE, PanelOnNotify, this, 0,
                           GetResourceStringOr(kTextNoUpdateFile, u"No valid update files found!"),
                           u"File does not exist or the file is corrupt", 0, 0, MESSAGE_BOX_NEVER_CLOSE);
        PlaySoundEffect(0);
        break;
    case IDC_SETTING_BOX_CONFIRM_MCU:
        if (wMsg == 1) {
            CSettingsStore* s = Store();
            // With this setting at 1, the driver's power status is set to 0 before the update is
            // requested. A failure is only logged, and the request goes out all the same.
            if (s && s->GetInt(Settings::iPowerStatusBeforeACCOff) == 1) {
                HANDLE h = CAppConfigProxy::OpenOemSectorDevice();
                if (h && h != INVALID_HANDLE_VALUE) {
                    DebugPrintf(u"MSG:[%s]: =>AppProxySetPowerStatus [0].\r\n",
                                u"CPanelSettingAbout::HandleControlMSG");
                    BYTE off = 0;
                    DWORD got = 0;
                    if (!DeviceIoControl(h, IOCTL_OEM_SET_POWER_STATUS, &off, 1, nullptr, 0, &got, nullptr))
                        DebugPrintf(u"ERR:[%s]: the power status cannot be set (%u)\r\n",
                                    u"CPanelSettingAbout::HandleControlMSG", GetLastError());
                    CloseHandle(h);
                }
            }
            RequestUpdateMCU(1);
            PlaySoundEffect(0);
        } else if (wMsg == 2) {
            // The boxes are opened with MESSAGE_BOX_NEVER_CLOSE, so declining has to close them
            // explicitly.
            CloseMessageBox(m_hWnd);
            PlaySoundEffect(0);
        }
        break;
    case IDC_SETTING_BOX_NO_MCU_FILE:
        CloseMessageBox(m_hWnd);
        PlaySoundEffect(0);
        break;
    case IDC_SETTING_BOX_RES_NOTICE:
        if (wMsg == 1) {
            PostMessage(m_hWnd, WM_POWER_OPERATION, MCU_POWER_CMD_HARD_RESET, 0);
        } else if (wMsg == 2) {
            // Declining the reset withdraws the armed update: the MCU is asked for 0, and its
            // confirmation clears the stored update flag in OnRequestUpdateMCUSucceed.
            RequestUpdateMCU(0);
            CloseMessageBox(m_hWnd);
        }
        PlaySoundEffect(0);
        break;
    case IDC_SETTING_BTN_SOFTWARE_VERSION:
        if (wMsg == NOTIFY_CLICK) OnTap();
        break;
    case IDC_SETTING_BTN_FACTORY:
        AskForFactory();
        PlaySoundEffect(0);
        break;
    case IDC_SETTING_FACTORY_CODE:
        if (wMsg == NOTIFY_CLICK) OpenFactory();
        break;
    default:
        break;
    }
}

void CPanelSettingAbout::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    // Engineering mode lasts for one visit, so taps count again when the page is next entered.
    m_bEngineering = 0;
}

// ---- drawing ------------------------------------------------------------------------------------

void CPanelSettingAbout::DrawRow(float centreY, const WCHAR* text, float indent, float textScale) {
    const float alpha = GetAlpha();
    const GLfloat tint[4] = {GetLuminance(), GetLuminance(), GetLuminance(), alpha};
    // The row's plate is drawn before the text is tested, so an empty value or a font that is not
    // ready still leaves a visible row.
    DrawTextureNinePatch(m_pRow, 0.0f, centreY, m_fRowWidth, kRowHeight, 12.0f, tint, TRUE, GL_MODULATE,
                         TRUE);
    CTextGL* t = GetTextObject();
    if (!t || !t->IsReady() || !text || !text[0]) return;
    // A textScale of 1 gives 22 / 32 = 0.6875, and the 0.8 of the long hardware id and MAC gives
    // 0.55.
    const float scale = kCaption * textScale / 32.0f;
    t->SetParent(this);
    t->SetTextScale(scale, scale);
    t->SetText(text);
    int w = 0, h = 0;
    t->GetTextExtent(&w, &h);
    // The text starts 20 inside the plate's left edge, plus the indent that sets values off from
    // their labels. Raising it by half its height centres it on the row; the integer division
    // keeps that offset whole, so a height of 25 gives 12.
    t->SetPos(-m_fRowWidth / 2 + 20.0f + indent, centreY + static_cast<float>(h / 2), 0.0f, FALSE);
    t->SetColor(kWhite, FALSE);
    t->SetAlpha(alpha, FALSE);
    t->SetLuminance(GetLuminance());
    t->Render();
}

void CPanelSettingAbout::Render() {
    if (!BeginRender()) return;
    const float alpha = GetAlpha();
    const GLfloat tint[4] = {GetLuminance(), GetLuminance(), GetLuminance(), alpha};
    DrawBackdrop();
    struct Row {
        const WCHAR* label;
        const WCHAR* value;
        float valueScale;
        CButtonGL* button;
    } rows[] = {
        {GetResourceStringOr(kTextOS, u"OS Version"), m_strOSVersion.GetText(), 1.0f, nullptr},
        {GetResourceStringOr(kTextSoftware, u"Software Version"), m_strSoftwareVersion.GetText(), 1.0f,
         &m_btnUpdateARM},
        {GetResourceStringOr(kTextMCU, u"MCU Version"), m_strMCUVersion.GetText(), 1.0f, &m_btnUpdateMCU},
        {GetResourceStringOr(kTextHardware, u"Hardware Version"), m_strHardwareVersion.GetText(), 1.0f,
         &m_btnFactory},
        {u"Hardware ID", m_strHardwareID.GetText(), 0.8f, nullptr},
        {u"CarPlay MAC", m_strCarPlayMAC.GetText(), 0.8f, nullptr},
    };
    // Each entry takes two rows, label in 2 * i and value in 2 * i + 1, which makes the twelve
    // rows RowCentre is laid out for.
    for (int i = 0; i < 6; ++i) {
        DrawRow(RowCentre(m_fTop, 2 * i), rows[i].label, 0.0f, 1.0f);
        DrawRow(RowCentre(m_fTop, 2 * i + 1), rows[i].value, 20.0f, rows[i].valueScale);
        if (CButtonGL* b = rows[i].button) {
            if (b == &m_btnFactory) continue; // drawn after the QR code
            b->SetAlpha(alpha, FALSE);
            b->Render();
        }
    }
    // A white ground under the symbol so that any reader finds its quiet zone.
    DrawTextureNinePatch(m_pQRBackground, 0.0f, m_fQRY, kQRBackSide, kQRBackSide, 12.0f, tint, TRUE,
                         GL_MODULATE, TRUE);
    const GLfloat white[4] = {1, 1, 1, alpha};
    // The white square is 384 wide, 8 inside the plate on each side, and leaves 12 around the 360
    // symbol. Its colour ignores the page's luminance, so the contrast with the black modules
    // remains when the page is dimmed.
    DrawColorRect(0.0f, m_fQRY, kQRBackSide - 16.0f, kQRBackSide - 16.0f, white);
    // Until the first version notice from the MCU there is no symbol, and only the white ground is
    // seen.
    if (m_bQRBuilt) {
        m_qr.SetAlpha(alpha, FALSE);
        m_qr.Render();
    }
    m_btnFactory.SetAlpha(alpha, FALSE);
    m_btnFactory.Render();
    EndRender();
}
