/*
 * Shows and changes the Bluetooth settings: power, three automatic functions, the device name and
 * the software version. User actions arrive in HandleControlMSG, which writes most of them to the
 * settings store and sends a command; the module's answers come back through OnBluetoothStatus,
 * which moves the switches and fills the texts. A power change is not complete until its answer
 * arrives, and the power switch stays locked until then. The rows below the power row are hidden
 * until the module reports that it is on.
 */
#include "settings/PanelSettingBluetooth.h"

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "settings/SettingRows.h"

using namespace settingrows;

// The store is reached through the skin's UI context, which the cast takes to be a CSettingsStore
// without checking. The result can be null, so callers test it before use.
CSettingsStore* CPanelSettingBluetooth::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

// An id that is not one of the three automatic functions yields the power switch.
CSliderGL& CPanelSettingBluetooth::Switch(int id) {
    switch (id) {
    case IDC_BT_SW_AUTO_CONNECT:
        return m_swAutoConnect;
    case IDC_BT_SW_AUTO_ANSWER:
        return m_swAutoAnswer;
    case IDC_BT_SW_AUTO_DOWNLOAD:
        return m_swAutoDownload;
    default:
        return m_swPower;
    }
}

BOOL CPanelSettingBluetooth::Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd,
                                        HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                        int nCmdShow) {
    CPanelGL::Initialize(id, parent, skin, text, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    const int H = ScreenMetrics::Height();
    // This first call provides the content width needed for the layout; the frame gets its final
    // height at the end, once the last row is placed.
    const int cw = InitFrame(H, TRUE);
    CSettingsStore* s = Store();
    const int lang = s ? s->GetInt(Settings::idLanguage) : 0;

    SetBackdrop(skin, 0, static_cast<float>(-H), static_cast<float>(cw), static_cast<float>(4 * H));
    // Places the switch centres SX(70) in from the right edge: with cw = 800 and a scale of 1 that
    // is 400 - 70 = 330.
    const float switchX = static_cast<float>(cw) / 2 - SX(70);
    struct Row {
        CButtonGL* label;
        UINT text;
        const WCHAR* fallback;
        CSliderGL* sw;
        int id;
    };
    const Row rows[] = {
        {&m_lblPower, 181, u"Bluetooth Power", &m_swPower, IDC_BT_SW_POWER},
        {&m_lblAutoConnect, 269, u"Auto Connect", &m_swAutoConnect, IDC_BT_SW_AUTO_CONNECT},
        {&m_lblAutoAnswer, 184, u"Auto Answer", &m_swAutoAnswer, IDC_BT_SW_AUTO_ANSWER},
        {&m_lblAutoDownload, 185, u"Auto Download Phonebook", &m_swAutoDownload, IDC_BT_SW_AUTO_DOWNLOAD},
    };
    for (int i = 0; i < 4; ++i) {
        InitLabel(*rows[i].label, 0, this, skin, Text(rows[i].text, rows[i].fallback), cw, 22, false);
        rows[i].label->SetPos(0, RowY(i), 0, FALSE);
        InitSwitch(*rows[i].sw, rows[i].id, this, skin);
        rows[i].sw->SetPos(switchX, RowY(i), 0, FALSE);
    }
    if (lang == LANGUAGE_FRENCH) {
        // Sets the French caption 4 smaller than the scaled 22 of the other rows, for example 18
        // at a scale of 1.
        const int f = static_cast<int>(SX(22)) - 4;
        m_lblAutoDownload.SetCaptionSize(f, f);
    }

    InitLabel(m_btnName, IDC_BT_BTN_SET_DEVICE_NAME, this, skin, Text(182, u"Device Name"), cw, 22, true);
    m_btnName.SetPos(0, RowY(4), 0, FALSE);
    InitValueText(m_lblName, this, cw, static_cast<int>(SX(20)));
    m_lblName.SetPos(0, RowY(4), 0, FALSE);

    InitLabel(m_lblVersionTitle, 0, this, skin, Text(197, u"Software Version"), cw, 22, false);
    m_lblVersionTitle.SetPos(0, RowY(5), 0, FALSE);
    InitValueText(m_lblVersion, this, cw, static_cast<int>(SX(20)) - 4);
    m_lblVersion.SetPos(0, RowY(5), 0, FALSE);

    m_imgBusy.Initialize(0, this, skin ? skin->GetTexture(713) : nullptr, nullptr, FALSE);
    m_imgBusy.SetScale(SX(1.2f), SY(1.2f), 1, FALSE);
    m_imgBusy.SetPos(0, -40, 0, FALSE);

    // The stored power state is only remembered here. The switch starts at off and the rows start
    // hidden, until status item 1 reports the real state. The other three switches show their
    // stored values at once; a switch stands at 10 for on and 0 for off.
    m_bPowerOn = s && s->GetWord(Settings::bBluetoothPowerOn) != 0;
    m_swPower.SetValue(0, FALSE);
    m_swAutoConnect.SetValue(s && s->GetWord(Settings::bBluetoothAutoConnect) ? 10 : 0, FALSE);
    m_swAutoAnswer.SetValue(s && s->GetWord(Settings::bCallAutoAnswer) ? 10 : 0, FALSE);
    m_swAutoDownload.SetValue(s && s->GetWord(Settings::bContactAutoDownload) ? 10 : 0, FALSE);
    ShowRows(FALSE);

    // Measures from the top edge of the page at H / 2 to 50 below the centre of the last row. With
    // H = 480 and that row at -160 the frame becomes 240 + 50 + 160 = 450 high.
    const float bottom = static_cast<float>(H) / 2 + 50 - RowY(5);
    InitFrame(static_cast<int>(bottom), TRUE);
    return 1;
}

// Covers everything except the power label and its switch, which have to stay reachable to turn
// Bluetooth on again. Render skips the hidden controls.
void CPanelSettingBluetooth::ShowRows(BOOL show) {
    for (CControlGL* c : std::initializer_list<CControlGL*>{
             &m_lblAutoConnect, &m_swAutoConnect, &m_lblAutoAnswer, &m_swAutoAnswer, &m_lblAutoDownload,
             &m_swAutoDownload, &m_btnName, &m_lblName, &m_lblVersionTitle, &m_lblVersion})
        c->Show(show, FALSE);
    m_bRowsShown = show;
}

// The single place that decides whether power can be switched: not while an answer is awaited,
// CarPlay is active or a call is going on. Because the three flags are kept apart, the end of a
// call does not unlock the switch while a power command is still pending. Call it after changing
// one of them.
void CPanelSettingBluetooth::UpdatePowerSwitch() {
    m_swPower.SetEnable(!m_bWaiting && !m_bCarPlayActive && !m_bPhoneCallActive);
}

void CPanelSettingBluetooth::OnCarPlayMsg(int type, int value) {
    // Messages of other types leave the CarPlay state as it is.
    if (type != 1) return;
    m_bCarPlayActive = value;
    UpdatePowerSwitch();
}

void CPanelSettingBluetooth::OnPhoneCallState(BOOL active, LPARAM) {
    m_bPhoneCallActive = active;
    UpdatePowerSwitch();
}

void CPanelSettingBluetooth::SetBluetoothPageFlag(int) {
    UpdatePowerSwitch();
}

void CPanelSettingBluetooth::OnBluetoothStatus(int item, LPARAM value) {
    switch (item) {
    case 1:
        // Updated before the switch is moved below, so if SetValue were to report the new value,
        // HandleControlMSG would find it equal and send no command.
        m_bPowerOn = value == 1;
        m_bWaiting = 0;
        m_nPowerPending = 0;
        UpdatePowerSwitch();
        if (value == 1) {
            ShowRows(TRUE);
            m_swPower.SetValue(10, FALSE);
            // Set when the user turned power on from this page. It is cleared before the switch to
            // the Bluetooth page, so a later report of "on" does not open that page again.
            if (m_bOpenAfterPowerOn) {
                m_bOpenAfterPowerOn = 0;
                SwitchPage(UI_CLASS_BLUETOOTH, 0, 1, 1, nullptr, 0);
            }
        } else if (value == 0) {
            ShowRows(FALSE);
            m_swPower.SetValue(0, FALSE);
        }
        break;
    case 2:
        // One bit for each function: a value of 5 (1 + 4) turns auto connect and auto download on
        // and auto answer off. The store is not written here.
        m_swAutoConnect.SetValue(value & 1 ? 10 : 0, FALSE);
        m_swAutoAnswer.SetValue(value & 2 ? 10 : 0, FALSE);
        m_swAutoDownload.SetValue(value & 4 ? 10 : 0, FALSE);
        break;
    case 3:
        // The controller keeps the text: the caption takes a copy.
        m_lblVersion.SetCaption(value ? reinterpret_cast<const WCHAR*>(value) : u"", FALSE, nullptr);
        break;
    case 4:
        // As with item 3, the value carries a text pointer, and 0 empties the caption.
        m_lblName.SetCaption(value ? reinterpret_cast<const WCHAR*>(value) : u"", FALSE, nullptr);
        break;
    default:
        break;
    }
}

// Handles both the page's own controls and the result of the keyboard it opens. Cases that end in
// break play the click sound; an unknown id or an unchanged power value returns without it.
void CPanelSettingBluetooth::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    DebugPrintf(u"MS:CPanelSettingBluetooth::HandleControlMSG: idControl[%d] wPara[%d]\r\n", idControl,
                wPara);
    const BOOL on = wPara != 0;
    CSettingsStore* s = Store();
    switch (idControl) {
    case IDC_BT_SW_POWER:
        // Drops a report that matches the known state, so no command is sent and the switch is not
        // locked waiting for an answer.
        if (on == m_bPowerOn) return;
        m_nPowerPending = on;
        SendBluetoothCommand(BT_SETTING_CMD_POWER, on);
        // Turning on leaves the rows hidden until the module confirms, and then opens the
        // Bluetooth page. Turning off hides them at once. The power setting is not written to the
        // store here, unlike the three functions below.
        if (on)
            m_bOpenAfterPowerOn = 1;
        else
            ShowRows(FALSE);
        // Locks the power switch until OnBluetoothStatus receives item 1.
        m_bWaiting = 1;
        UpdatePowerSwitch();
        break;
    case IDC_BT_SW_AUTO_CONNECT:
        if (s) s->SetWord(Settings::bBluetoothAutoConnect, on);
        SendBluetoothCommand(BT_SETTING_CMD_AUTO_CONNECT, on);
        break;
    case IDC_BT_SW_AUTO_ANSWER:
        if (s) s->SetWord(Settings::bCallAutoAnswer, on);
        SendBluetoothCommand(BT_SETTING_CMD_AUTO_ANSWER, on);
        break;
    case IDC_BT_SW_AUTO_DOWNLOAD:
        if (s) s->SetWord(Settings::bContactAutoDownload, on);
        SendBluetoothCommand(BT_SETTING_CMD_AUTO_DOWNLOAD, on);
        break;
    case IDC_BT_BTN_SET_DEVICE_NAME: {
        const int lang = s ? s->GetInt(Settings::idLanguage) : 0;
        // The keyboard is given this page and its own id, so the text entered comes back to this
        // method as IDC_BT_KEYBOARD_DEVICE_NAME with the string in lpPara.
        ShowKeyboard(IDC_BT_KEYBOARD_DEVICE_NAME, &PanelOnNotify, this, lang == LANGUAGE_TURKISH ? 6 : 1,
                     Text(205, u"Input New Device Name"), m_lblName.GetCaption(), kMaxNameLength, 1);
        break;
    }
    case IDC_BT_KEYBOARD_DEVICE_NAME:
        // Without a text the name stays as it was. Otherwise the store, the caption and the module
        // are all given the new name, so they agree. The command carries only the pointer, as an
        // LPARAM.
        if (const auto* name = static_cast<const WCHAR*>(lpPara)) {
            DebugPrintf(u"CPanelSettingBluetooth IDC_PANEL_KEYBOARD IDC_BT_BTN_SET_DEVICE_NAME:%s\r\n", name);
            if (s) s->SetString(Settings::strOwnerName, name);
            m_lblName.SetCaption(name, FALSE, nullptr);
            SendBluetoothCommand(BT_SETTING_CMD_MODULE_NAME, reinterpret_cast<LPARAM>(name));
        }
        break;
    default:
        return;
    }
    PlaySoundEffect(0);
}

void CPanelSettingBluetooth::Render() {
    if (!BeginRender()) return;
    const float a = GetAlpha();
    DrawBackdrop();
    for (CControlGL* c : std::initializer_list<CControlGL*>{
             &m_lblPower, &m_swPower, &m_lblAutoConnect, &m_swAutoConnect, &m_lblAutoAnswer, &m_swAutoAnswer,
             &m_lblAutoDownload, &m_swAutoDownload, &m_btnName, &m_lblName, &m_lblVersionTitle,
             &m_lblVersion})
        if (c->IsShown()) Draw(*c, a);
    if (IsBusyShown()) {
        // The shorter interval is for the turning image; without it the page goes back to 500.
        SetRefreshInterval(30);
        m_fBusyAngle -= 5;
        // Starts the turn over once the angle passes -360, which keeps it from growing without
        // limit.
        if (m_fBusyAngle < -360) m_fBusyAngle = 0;
        Transform t;
        m_imgBusy.GetTransform(&t);
        t.rz = m_fBusyAngle;
        m_imgBusy.SetTransform(t);
        m_imgBusy.SetAlpha(a, FALSE);
        m_imgBusy.Render();
    } else {
        SetRefreshInterval(500);
    }
    EndRender();
}
