// The phone page: object, layout, menu and views, the device view, entry, exit and drawing.
#include "bluetooth/PanelBluetoothMain.h"

#include <new>

#include "bluetooth/BtAdapter.h"
#include "bluetooth/BtPageSettings.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

using namespace btpage;

// Shared by all objects of the class and read in OnDeviceList to space out device actions.
DWORD CPanelBluetoothMain::s_dwLastDeviceAction = 0;

namespace {

const GLfloat kWhite[4] = {1, 1, 1, 1};

// Keys of the device list's rows.
constexpr int kFoundDevice = 0, kPairedDevice = 1, kConnectedDevice = 2;

// OnDeviceList drops taps that come within 2 seconds of the last accepted one, so a connect is not
// followed at once by another request.
constexpr DWORD kDeviceActionGapMs = 2000;
// Taps are also dropped for 4 seconds after SetModuleReady.
constexpr DWORD kModuleReadyGapMs = 4000;

} // namespace

// The page starts on the device view with the module not ready, so the busy picture turns until
// SetModuleReady(TRUE) arrives.
CPanelBluetoothMain::CPanelBluetoothMain()
    : m_iView(PHONE_VIEW_DEVICE), m_iPhonebookState(PHONEBOOK_NONE), m_iHandsFreeLink(0), m_bDownloadAsked(0),
      m_bModuleReady(0), m_dwModuleReadyTime(0), m_bProfileConnected(0), m_bSearching(0),
      m_dwDownloadStartTime(0), m_iEntryMode(0), m_bSearchResultMode(0), m_dwNumberListTime(0),
      m_bCallLogSyncing(0), m_bStoredPhonebookLoaded(0), m_bPhonebookSyncing(0), m_fBusyAngle(0) {}

CPanelBluetoothMain::~CPanelBluetoothMain() {
    // The rows go before the records they point to.
    for (CListBoxGL* l : {&m_history, &m_numbers, &m_results, &m_contacts, &m_devices, &m_menu})
        l->RemoveAll();
}

// ---- layout -------------------------------------------------------------------------------------

void CPanelBluetoothMain::MakeList(CListBoxGL& list, int id, const ListBoxParams& p, float x, float y) {
    list.Initialize(id, this, &p, GetSkin());
    list.SetTextObject(GetTextObject());
    list.SetNotify(PanelOnNotify, this);
    list.SetPos(x, y, 0, FALSE);
    // The selected row stands out by its look; its texts stay white to be read on it.
    static const GLfloat kWhiteText[4] = {1, 1, 1, 1};
    list.SetItemTextColors(kWhiteText, kWhiteText, kWhiteText);
}

void CPanelBluetoothMain::MakeButton(CButtonGL& b, int id, int normal, int pressed, int selected,
                                     int disabled, float x, float y) {
    CSkinGL* skin = GetSkin();
    b.Initialize(id, this, Tex(skin, normal), nullptr, Tex(skin, pressed), nullptr, Tex(skin, selected),
                 nullptr, Tex(skin, disabled), nullptr);
    // A button with id 0, such as the content background, is decoration and reports nothing.
    if (id) b.SetNotify(PanelOnNotify, this);
    b.SetCaptionAlign(5, 0, 0);
    b.SetPos(x, y, 0, FALSE);
}

void CPanelBluetoothMain::Resize(CButtonGL& b, int width, int height) {
    b.SetSizeWH(width, height, FALSE);
    // The rectangle follows the size only when the place is set again (the Home caption ran past
    // the 128-wide rectangle of its picture, and taps on its right part missed).
    b.SetPos(b.GetPosX(), b.GetPosY(), 0, FALSE);
}

// The pictures come first, because menu rows and buttons keep pointers to them and AddMenuItem
// measures them. The layout methods then build the controls, and SelectView comes last because it
// shows and hides what they made.
BOOL CPanelBluetoothMain::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                     HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                     LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    auto image = [&](CImageGL& img, int tex) { img.Initialize(0, nullptr, Tex(skin, tex), nullptr, TRUE); };
    // One pair per view in key order, device, history, contacts, dial: AddMenuItem picks pair key
    // - 1 and gives both pictures to the row.
    const int menuIcons[4][2] = {{1211, 1212}, {1205, 1210}, {1201, 1202}, {1203, 1204}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            image(m_imgMenuIcon[i][j], menuIcons[i][j]);
    image(m_imgMarkerOff, 68);
    image(m_imgMarkerOn, 83);
    // Scaled before LayoutMenu, since AddMenuItem subtracts the scaled marker width from the
    // caption's room.
    m_imgMarkerOff.SetUniformScale(0.8f);
    m_imgMarkerOn.SetUniformScale(0.8f);
    image(m_imgHomeIcon, 205);
    image(m_imgSearchIcon, 272);
    image(m_imgFound, 1211);
    image(m_imgPaired, 1212);
    image(m_imgRight1401, 1401);
    image(m_imgRight1402, 1402);
    image(m_imgContact[0], 1201);
    image(m_imgContact[1], 1202);
    const int numberIcons[4] = {549, 547, 548, 518};
    for (int i = 0; i < 4; ++i)
        image(m_imgNumberType[i], numberIcons[i]);
    m_imgNumberType[3].SetUniformScale(0.7f);
    const int callIcons[7] = {1208, 1209, 1206, 1207, 1213, 1214, 1201};
    for (int i = 0; i < 7; ++i)
        image(m_imgCall[i], callIcons[i]);
    image(m_imgNameSearch, 13);
    image(m_imgDialIcon, 1105);

    // The content background: as wide as the content area and four screen heights tall, so that
    // it still covers the area while the page slides.
    MakeButton(m_btnContentBg, 0, 65, 0, 0, 0, SX(kContentX), SY(kContentY));
    m_btnContentBg.SetSizeWH(int(SX(kContentW)), int(SY(480 * 4)), FALSE);
    LayoutMenu();
    LayoutDeviceView();
    LayoutContactViews();
    LayoutDialView();
    SelectView(PHONE_VIEW_DEVICE);
    return 1;
}

// Builds the left column: the view list and, below it, the Home button. The 320-high list holds
// four rows of 80, one per view, so it needs neither slider nor flicking.
void CPanelBluetoothMain::LayoutMenu() {
    ListBoxParams p{};
    p.idBackground = 285;
    p.idItemNormal = 289;
    p.idItemSelected = 242;
    p.idItemPressed = 241;
    p.width = p.backgroundWidth = int(SX(kMenuW));
    p.height = p.backgroundHeight = int(SY(320));
    p.itemHeight = int(SY(80));
    p.itemTextAlign = 1;
    p.noSlider = 1;
    p.noBackground = 1;
    p.noDivider = 1;
    MakeList(m_menu, IDC_BT_MENU, p, SX(-400 + kMenuW / 2), SY(60));
    m_menu.SetItemFontSizes(20, 20, 20);
    m_menu.EnableFlick(FALSE);
    // Just the device view is offered at first. OnHandsFreeConnected adds the other three when a
    // phone connects and removes them when it goes.
    AddMenuItem(PHONE_VIEW_DEVICE);

    MakeButton(m_btnHome, IDC_BT_HOME, 285, 242, 241, 0, SX(-400 + kMenuW / 2), SY(-190));
    m_btnHome.SetCaption(GetResourceStringOr(118, u"Home"), FALSE, nullptr);
    m_btnHome.SetCaptionSize(20, 20);
    // Goes through Resize rather than SetSizeWH alone, so the touch area grows with the button.
    Resize(m_btnHome, int(SX(kMenuW - 10)), int(SY(70)));
    m_btnHome.SetIcon(&m_imgHomeIcon, nullptr, SX(-55), 0);
    m_btnHome.SetCaptionAlign(5, SX(20), 0);
}

void CPanelBluetoothMain::AddMenuItem(int key) {
    // The range check protects the tables below, which are indexed by key - 1. The duplicate check
    // lets OnHandsFreeConnected call this for rows that already exist.
    if (key < PHONE_VIEW_DEVICE || key > PHONE_VIEW_DIAL || m_menu.IndexOfKey(key) >= 0) return;
    static const UINT texts[4] = {140, 207, 208, 274};
    static const WCHAR* fallbacks[4] = {u"Device", u"History", u"Contact", u"Dial"};
    auto* item = new (std::nothrow)
        CListItemGL(GetResourceStringOr(texts[key - 1], fallbacks[key - 1]), nullptr, nullptr, 60.0f);
    if (!item) return;
    item->SetIcons(&m_imgMenuIcon[key - 1][0], &m_imgMenuIcon[key - 1][1], 4, 0);
    // The marker sits inside the row's right end; the caption starts close to its icon to keep
    // clear of it.
    item->SetRightIcons(&m_imgMarkerOff, &m_imgMarkerOn, 2, 0);
    item->SetTextOffsets(8, 0, 0);
    // A row added later still shows the right marker, because the current view is compared here
    // too.
    item->SetChecked(key == m_iView);
    // Starting size only. The device caption gets its own start in three languages, and the loop
    // below may shrink any caption further.
    int size = 20;
    if (key == PHONE_VIEW_DEVICE) {
        const int lang = Language();
        if (lang == LANGUAGE_RUSSIAN)
            size = 16;
        else if (lang == LANGUAGE_ITALIAN)
            size = int(17 / ScreenMetrics::ScaleX());
        else if (lang == LANGUAGE_SPANISH)
            size = 17;
    }
    // A caption longer than the room between its icon and the marker takes a smaller size rather
    // than running under the marker.
    SIZE icon{}, marker{};
    m_imgMenuIcon[key - 1][0].GetScaledSize(&icon);
    m_imgMarkerOff.GetScaledSize(&marker);
    // With a menu 200 wide, an icon of 40 and a marker of 30, the caption has 200 - 4 - 30 - 4 -
    // 48 = 114 left.
    const int room = int(SX(kMenuW)) - 4 - int(marker.cx) - 4 - (int(icon.cx) + 8);
    int w = 0;
    // Measures again after each step down and stops at size 13, even if the text is still too
    // wide, to keep it readable.
    for (CTextGL::MeasureTextAtSize(size, item->GetName(), &w, nullptr); w > room && size > 13;
         CTextGL::MeasureTextAtSize(size, item->GetName(), &w, nullptr))
        --size;
    // Keys stay in view order.
    int at = 0;
    // Finds the first row with a key not below the new one: with device and dial present, history
    // goes in at index 1.
    while (at < m_menu.GetItemCount() && m_menu.GetItemAt(at)->GetID() < key)
        ++at;
    m_menu.InsertItem(item, at, key);
    item->SetFontSizes(size, size, size); // after the list's own sizes
}

void CPanelBluetoothMain::RemoveMenuItem(int key) {
    m_menu.RemoveItemByKey(key);
}

// Checks the row of the given view and unchecks the rest, so at most one marker is on. A view
// without a row leaves them all off.
void CPanelBluetoothMain::SetMenuMarkers(int view) {
    for (int i = 0; i < m_menu.GetItemCount(); ++i)
        if (CListItemGL* item = m_menu.GetItemAt(i)) item->SetChecked(item->GetID() == view);
}

void CPanelBluetoothMain::LayoutDeviceView() {
    MakeButton(m_btnSearch, IDC_BT_SEARCH, 1101, 1102, 0, 0, SX(kContentX), SY(-190));
    m_btnSearch.SetCaption(GetResourceStringOr(120, u"Search"), FALSE, nullptr);
    m_btnSearch.SetCaptionSize(22, 22);
    m_btnSearch.SetIcon(&m_imgSearchIcon, nullptr, SX(-70), 0);
    m_btnSearch.SetCaptionAlign(5, SX(20), 0);

    ListBoxParams p = DeviceListParams();
    MakeList(m_devices, IDC_BT_DEVICE_LIST, p, SX(kContentX), SY(30));
    m_devices.SetItemFontSizes(22, 20, 14);
    m_devices.SetItemTextOffsets(-20, 0, 50);

    // One busy picture in the middle of the content area, used by both the device and the history
    // view through RenderBusy.
    m_imgBusy.Initialize(0, this, Tex(GetSkin(), 713), nullptr, TRUE);
    m_imgBusy.SetPos(SX(kContentX), SY(kContentY), 0, FALSE);

    // Two text fields for an empty list. RenderDeviceView draws them when no search is running and
    // the module is ready.
    for (CButtonGL* l : {&m_lblNoDevice, &m_lblNoDeviceHint}) {
        l->Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        l->SetSizeWH(int(SX(kContentW)), int(SY(60)), FALSE);
        l->ShowBackground(0);
        l->SetCaptionAlign(5, 0, 0);
    }
    m_lblNoDevice.SetCaption(GetResourceStringOr(143, u"No Device Found"), FALSE, nullptr);
    m_lblNoDevice.SetCaptionSize(28, 28);
    m_lblNoDevice.SetPos(SX(kContentX), SY(60), 0, FALSE);
    // The hint is smaller in Persian: 28 * 0.65 is cut to size 18, against 22 in other languages.
    const float hint = Language() == LANGUAGE_PERSIAN ? 0.65f : 0.8f;
    m_lblNoDeviceHint.SetCaption(GetResourceStringOr(142, u""), FALSE, nullptr);
    m_lblNoDeviceHint.SetCaptionSize(int(28 * hint), int(28 * hint));
    // Replaces the height of 60 from the loop above, so the hint has twice the room of the
    // headline.
    m_lblNoDeviceHint.SetSizeWH(int(SX(kContentW)), int(SY(120)), FALSE);
    m_lblNoDeviceHint.SetPos(SX(kContentX), SY(-20), 0, FALSE);
}

// The height of 340 divided by rows of 68 shows five devices at a time; more need the slider.
ListBoxParams CPanelBluetoothMain::DeviceListParams() {
    ListBoxParams p{};
    p.idBackground = 65;
    p.idItemNormal = 66;
    p.idItemSelected = 242;
    p.idItemPressed = 241;
    p.idSliderTrack = 60;
    p.idSliderFill = 60;
    p.idSliderThumb = 276;
    p.sliderXOffset = 10;
    p.width = p.backgroundWidth = int(SX(kContentW - 20));
    p.height = p.backgroundHeight = int(SY(340));
    p.itemHeight = int(SY(68));
    p.itemTextAlign = 1;
    p.noBackground = 1;
    p.noDivider = 1;
    return p;
}

// ---- views ----------------------------------------------------------------------------------------

void CPanelBluetoothMain::SelectView(int view) {
    // Keys outside the four views are ignored, so a menu message without a usable key leaves the
    // view as it is.
    if (view < PHONE_VIEW_DEVICE || view > PHONE_VIEW_DIAL) return;
    SetMenuMarkers(view);
    // Must be set before ApplyViewVisibility, which decides from m_iView what to show.
    m_iView = view;
    SetEnterParam(view);
    m_dwNumberListTime = GetTickCount();
    // The number list does not outlive a change of view; its time starts afresh.
    m_numbers.Show(FALSE, FALSE);
    ApplyViewVisibility();
    // Keeps the menu's selection in step when the view is changed by code, for example on a
    // connection. The index is negative while the view has no row.
    const int i = m_menu.IndexOfKey(view);
    if (i >= 0) m_menu.SetSelectedIndex(i);
}

// Shows the controls of the current view and hides those of the others. It can be called
// repeatedly, because it works from the state alone.
void CPanelBluetoothMain::ApplyViewVisibility() {
    const BOOL device = m_iView == PHONE_VIEW_DEVICE;
    // Searching needs a ready module, so the button stays hidden until then; SetModuleReady
    // applies the same rule.
    m_btnSearch.Show(m_bModuleReady && device, FALSE);
    m_devices.Show(device, FALSE);
    m_history.Show(m_iView == PHONE_VIEW_HISTORY, FALSE);
    if (m_iView == PHONE_VIEW_CONTACTS)
        ApplyContactVisibility(FALSE);
    else
        HideContactControls();
    if (m_iView != PHONE_VIEW_DIAL)
        HideDialControls();
    else {
        m_btnDialBg.Show(TRUE, FALSE);
        m_btnDisplay.Show(TRUE, FALSE);
        m_btnDial.Show(TRUE, FALSE);
        for (CButtonGL& k : m_keys)
            k.Show(TRUE, FALSE);
        // Delete makes sense only with digits entered; UpdateFrameState repeats the test on each
        // frame of the dial view.
        m_btnDelete.Show(m_strDial.GetLength() > 0, FALSE);
    }
}

void CPanelBluetoothMain::OnMenu(int wMsg, int wPara, void* lpPara) {
    // Comes before the message filter, so any message from the menu ends the search results, even
    // one that selects nothing.
    if (m_bSearchResultMode) LeaveSearchResultMode();
    if (wMsg != NOTIFY_CLICK && wMsg != NOTIFY_DOUBLE_CLICK && wMsg != NOTIFY_ITEM_ACTION) return;
    // An action on a row's right icon counts as choosing the row, so the selection is moved here
    // by hand.
    if (wMsg == NOTIFY_ITEM_ACTION) m_menu.SetSelectedIndex(wPara);
    // The key arrives as a pointer to an int; if it is absent or negative, the row at index wPara
    // supplies it.
    int key = lpPara ? *static_cast<int*>(lpPara) : -1;
    if (key < 0)
        if (CListItemGL* item = m_menu.GetItemAt(wPara)) key = item->GetID();
    // Opening an empty history starts the call log download, unless the phonebook is still being
    // transferred. The test needs the old m_iView, so it has to come before SelectView.
    if (key == PHONE_VIEW_HISTORY && m_iView != PHONE_VIEW_HISTORY && !m_bPhonebookSyncing &&
        m_iPhonebookState != PHONEBOOK_DOWNLOADING && m_history.GetItemCount() == 0)
        StartCallLogDownload();
    SelectView(key);
    PlaySoundEffect(0);
}

// ---- devices --------------------------------------------------------------------------------------

void CPanelBluetoothMain::SetSearchCaption() {
    m_btnSearch.SetCaption(m_bSearching ? GetResourceStringOr(57, u"Cancel")
                                        : GetResourceStringOr(120, u"Search"),
                           FALSE, nullptr);
}

// One button both starts and cancels a search, depending on m_bSearching, and its caption changes
// with it.
void CPanelBluetoothMain::OnSearchButton() {
    // With a hands-free link up, the same command goes out that OnDeviceList sends when a profile
    // is connected.
    if (m_iHandsFreeLink == 2) SendBluetoothCommand(2, 0);
    if (m_bSearching) {
        m_bSearching = 0;
        BT_InquiryDevice(0);
    } else {
        m_bSearching = 1;
        // Emptied before the inquiry starts, so found devices are not added below rows from
        // before.
        ClearDeviceList();
        BT_InquiryDevice(1);
    }
    m_devices.Show(m_iView == PHONE_VIEW_DEVICE, FALSE);
    // Rows cannot be tapped during a search; OnInquiryFinished enables the list again.
    m_devices.SetEnable(!m_bSearching);
    SetSearchCaption();
    PlaySoundEffect(0);
}

// Handles a tap on a device or on its right icon. What happens depends on the row's key: found,
// paired or connected.
void CPanelBluetoothMain::OnDeviceList(int wMsg, int wPara, void*) {
    const DWORD now = GetTickCount();
    // Exactly 2000 or 4000 ms still counts as too early. The unsigned differences stay right when
    // the tick counter wraps.
    if (now - s_dwLastDeviceAction <= kDeviceActionGapMs || now - m_dwModuleReadyTime <= kModuleReadyGapMs)
        return;
    // Stamped before the row is checked, so a message that leads to nothing also starts the
    // 2-second wait.
    s_dwLastDeviceAction = now;
    CListItemGL* item = m_devices.GetItemAt(wPara);
    if (!item) return;
    const int k = item->GetID();
    // A copy: the calls below may change the list.
    CWString id(item->GetValueText());
    const auto* record = reinterpret_cast<const BtDeviceRecord*>(item->GetUserData());
    if (wMsg == NOTIFY_CLICK || wMsg == NOTIFY_DOUBLE_CLICK) {
        // The second argument is 0 for the connected row and 1 below for a paired row that is to
        // be connected.
        if (k == kConnectedDevice) {
            BT_ConnectPairedDevice(id.GetText(), 0, 0);
        } else if (m_bProfileConnected) {
            SendBluetoothCommand(2, 0);
        } else if (k == kPairedDevice) {
            BT_ConnectPairedDevice(id.GetText(), 1, 0);
            item->SetSubText(GetResourceStringOr(60, u"Connecting..."));
            // Search and list are locked while the attempt runs. RestoreDeviceControls or
            // OnHandsFreeConnected unlocks them.
            m_btnSearch.SetEnable(FALSE);
            m_devices.SetEnable(FALSE);
        } else {
            BT_PairDevice(id.GetText(), 0);
            item->SetSubText(GetResourceStringOr(213, u"Pairing and Connecting..."));
            m_btnSearch.SetEnable(FALSE);
            m_devices.SetEnable(FALSE);
        }
    } else if (wMsg == NOTIFY_ITEM_ACTION && (k == kConnectedDevice || k == kPairedDevice)) {
        // First, because it reads the record, and the calls after it may change the list that the
        // record belongs to. A connected device is then disconnected before its pairing is
        // deleted.
        DeleteStoredPhonebook(record);
        if (k == kConnectedDevice) BT_ConnectPairedDevice(id.GetText(), 0, 0);
        BT_DeletePairedDevice(id.GetText());
    } else {
        return;
    }
    PlaySoundEffect(0);
}

// Rows go before the records they point to. The connected flag is cleared as well and is set again
// when AddPairedDeviceItem adds a connected device.
void CPanelBluetoothMain::ClearDeviceList() {
    m_devices.RemoveAll();
    m_deviceRecords.Clear();
    m_bProfileConnected = 0;
}

void CPanelBluetoothMain::AddPairedDeviceItem(const BtDeviceRecord* record) {
    if (!record) return;
    // The page keeps its own copy, so the caller's record need not outlive the call. The row
    // stores a pointer to this copy, which must stay in place as long as the row exists.
    BtDeviceRecord* copy = m_deviceRecords.Add(*record);
    BtCopyText(copy->id, copy->id);
    BtCopyText(copy->name, copy->name);
    BtCopyText(copy->addr, copy->addr);
    // Either hands-free or music makes a device connected; spp alone does not, though it is named
    // in the text when one of them is up.
    const BOOL connected = copy->hfp == 1 || copy->a2dp == 1;
    CWString sub;
    // For hfp 1, a2dp 1 and spp 0 the text becomes "Connected HFP A2DP AVRCP".
    if (connected) {
        sub.Assign(GetResourceStringOr(61, u"Connected"));
        if (copy->hfp == 1) sub.Append(u" HFP");
        if (copy->a2dp == 1) sub.Append(u" A2DP AVRCP");
        if (copy->spp != 0) sub.Append(u" SPP");
    } else {
        sub.Assign(GetResourceStringOr(214, u"Paired, Click to connect"));
    }
    auto* item = new (std::nothrow) CListItemGL(copy->name, copy->id, sub.GetText(), 60.0f);
    // Without memory for the row the record stays in m_deviceRecords until the next clear, and no
    // device is shown.
    if (!item) return;
    item->SetUserData(reinterpret_cast<intptr_t>(copy));
    item->SetIcons(&m_imgPaired, nullptr, 10, 0);
    if (connected) {
        // Both states use the same picture, so a connected row's icon does not change with its
        // marking.
        item->SetRightIcons(&m_imgRight1402, &m_imgRight1402, -24, 0);
        item->SetTextColors(kWhite, kWhite, kWhite);
    } else {
        item->SetRightIcons(&m_imgRight1401, &m_imgRight1402, -24, 0);
    }
    const int key = connected ? kConnectedDevice : kPairedDevice;
    m_devices.AddItem(item, key);
    if (connected) {
        // The first connected row is selected, even if the row just added is a later one.
        const int first = m_devices.IndexOfKey(kConnectedDevice);
        if (first >= 0) m_devices.SetSelectedIndex(first);
        // Makes OnDeviceList send the command rather than connect or pair when another row is
        // tapped.
        m_bProfileConnected = 1;
    }
}

// Adds a search result. Unlike a paired row it has no second text and no right icon, and a tap
// pairs it.
void CPanelBluetoothMain::AddFoundDeviceItem(const BtDeviceRecord* record) {
    if (!record) return;
    BtDeviceRecord* copy = m_deviceRecords.Add(*record);
    BtCopyText(copy->id, copy->id);
    BtCopyText(copy->name, copy->name);
    BtCopyText(copy->addr, copy->addr);
    auto* item =
        new (std::nothrow) CListItemGL(copy->name[0] ? copy->name : copy->addr, copy->id, nullptr, 60.0f);
    if (!item) return;
    item->SetUserData(reinterpret_cast<intptr_t>(copy));
    item->SetIcons(&m_imgFound, nullptr, 10, 0);
    m_devices.AddItem(item, kFoundDevice);
}

// The time is stamped for both values of ready and starts the 4-second wait in OnDeviceList.
void CPanelBluetoothMain::SetModuleReady(BOOL ready) {
    m_bModuleReady = ready;
    m_dwModuleReadyTime = GetTickCount();
    m_btnSearch.Show(ready && m_iView == PHONE_VIEW_DEVICE, FALSE);
}

// Ends a search from the controller's side: the state is the same as after a cancel, but no
// command is sent.
void CPanelBluetoothMain::OnInquiryFinished() {
    m_bSearching = 0;
    m_devices.SetEnable(TRUE);
    m_devices.Show(m_iView == PHONE_VIEW_DEVICE, FALSE);
    SetSearchCaption();
}

// Undoes the lock that OnDeviceList sets during an attempt. The list stays off while a search is
// running.
void CPanelBluetoothMain::RestoreDeviceControls() {
    m_btnSearch.SetEnable(TRUE);
    m_devices.SetEnable(!m_bSearching);
}

void CPanelBluetoothMain::OnA2dpConnected(BOOL connected) {
    // Entry mode 2 sends the media command once, on the first music connection; the mode is then
    // cleared so that later connections do not repeat it.
    if (connected && m_iEntryMode == 2) {
        SendMediaPlayerCommand(2, 11);
        m_iEntryMode = 0;
    }
    // Runs for success and failure alike, since the attempt is over either way.
    RestoreDeviceControls();
}

// Opens the phone views when a hands-free link comes up, and on its loss returns to the device
// view and drops the phone's data.
void CPanelBluetoothMain::OnHandsFreeConnected(BOOL connected) {
    if (connected) {
        // The rows are added before SelectView, which can select the dial row only once it exists.
        for (int key = PHONE_VIEW_HISTORY; key <= PHONE_VIEW_DIAL; ++key)
            AddMenuItem(key);
        // Entry modes 0 and 1 jump to the dial view; with any other mode the current view stays.
        if (m_iEntryMode == 0 || m_iEntryMode == 1) SelectView(PHONE_VIEW_DIAL);
        m_iHandsFreeLink = 2;
    } else {
        SetMenuMarkers(PHONE_VIEW_DEVICE);
        m_iView = PHONE_VIEW_DEVICE;
        SetEnterParam(PHONE_VIEW_DEVICE);
        m_dwNumberListTime = GetTickCount();
        m_numbers.Show(FALSE, FALSE);
        m_history.Show(FALSE, FALSE);
        m_contacts.Show(FALSE, FALSE);
        m_btnSearch.Show(m_bModuleReady == 1, FALSE);
        m_devices.Show(TRUE, FALSE);
        HideContactControls();
        m_btnDownload.Show(m_iPhonebookState == 3 || m_iPhonebookState == 4, FALSE);
        HideDialControls();
        // The selection moves to the device row before the other rows are removed, so it does not
        // rest on a row that is about to go.
        const int first = m_menu.IndexOfKey(PHONE_VIEW_DEVICE);
        if (first >= 0) m_menu.SetSelectedIndex(first);
        for (int key = PHONE_VIEW_HISTORY; key <= PHONE_VIEW_DIAL; ++key)
            RemoveMenuItem(key);
        // Contacts and call log belong to the phone that has gone. The flags below are reset too,
        // so the next phone starts without them.
        ClearContactList();
        ClearCallLogList();
        m_bStoredPhonebookLoaded = 0;
        m_iPhonebookState = PHONEBOOK_NONE;
        m_bDownloadAsked = 0;
        m_iHandsFreeLink = 0;
    }
    m_btnSearch.SetEnable(TRUE);
    m_devices.SetEnable(!m_bSearching);
}

// Deletes the phonebook file named after the device's address. FALSE means there was no address,
// the name was refused, or the file could not be deleted, for instance because none was stored.
BOOL CPanelBluetoothMain::DeleteStoredPhonebook(const BtDeviceRecord* record) {
    if (!record || !record->addr[0]) return FALSE;
    WCHAR folder[MAX_PATH];
    wsprintf(folder, u"%sPhonebook\\", u"\\ResidentFlash\\");
    WCHAR name[32];
    BtCopyText(name, record->addr);
    // Colons are not allowed in file names, so an address that begins 0A:1B gives a name that
    // begins 0A-1B.
    for (WCHAR* c = name; *c; ++c)
        if (*c == u':') *c = u'-';
    // The address text is the phone's own; a name that could leave the folder is refused.
    for (const WCHAR* c = name; *c; ++c)
        if (*c == u'\\' || *c == u'/' || *c == u'.') {
            DebugPrintf(u"ERR:[CPanelBluetoothMain::DeleteStoredPhonebook]: bad address %s\r\n",
                        record->addr);
            return FALSE;
        }
    WCHAR path[MAX_PATH];
    wsprintf(path, u"%s%s.pb", folder, name);
    const BOOL ret = DeleteFile(path);
    DebugPrintf(u"\n*************Delete StoredPhonebook.%s, Ret=%d\n", path, ret);
    return ret;
}

// ---- entry and exit ---------------------------------------------------------------------------

void CPanelBluetoothMain::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    // The parameter packs two values: the high half is the entry mode, the low half the view.
    // 0x00020001 means mode 2 and view 1.
    if (param != 0) {
        m_iEntryMode = static_cast<int>(static_cast<DWORD>(param) >> 16);
        SelectView(param & 0xFFFF);
        // The other views need nothing more; the device view goes on to the caption check at the
        // end.
        if ((param & 0xFFFF) != PHONE_VIEW_DEVICE) return;
    } else {
        m_iEntryMode = 0;
        // Returning to open search results: SelectView sets up the contacts first, then the result
        // list takes the place of the contact list.
        if (m_bSearchResultMode) {
            SelectView(PHONE_VIEW_CONTACTS);
            m_results.Show(TRUE, FALSE);
            m_contacts.Show(FALSE, FALSE);
            return;
        }
        // With a link up and no view asked for, the page opens on the dial view. Without a link it
        // keeps the view it had.
        if (m_iHandsFreeLink == 2) {
            SelectView(PHONE_VIEW_DIAL);
            return;
        }
    }
    if (m_devices.GetItemCount() == 0) SetSearchCaption();
}

void CPanelBluetoothMain::OnQuitPanel(int param, int type, CObjectGL* reference) {
    // Closes the contact view's temporary parts before the fade, so they are not there on the next
    // entry.
    if (m_iView == PHONE_VIEW_CONTACTS) CloseContactTransients();
    FadeOutOnQuit(param, type, reference);
}

void CPanelBluetoothMain::OnGestureMsg(WPARAM gesture) {
    if (gesture == 52) SwitchPage(UI_CLASS_HOME, -1, 3, 0, nullptr, 0);
}

// Also waits for the list of the current view. A hidden list is not asked, so it cannot hold the
// page back.
BOOL CPanelBluetoothMain::IsAnimationDone() {
    BOOL done = CPanelGL::IsAnimationDone();
    if (m_iView == PHONE_VIEW_HISTORY) {
        if (m_history.IsShown()) done = done && m_history.IsAnimationDone();
    } else if (m_iView == PHONE_VIEW_CONTACTS) {
        if (m_contacts.IsShown()) done = done && m_contacts.IsAnimationDone();
        if (m_results.IsShown()) done = done && m_results.IsAnimationDone();
    }
    return done;
}

// ---- notifications ------------------------------------------------------------------------------

void CPanelBluetoothMain::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    switch (idControl) {
    case IDC_BT_HOME:
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        PlaySoundEffect(0);
        break;
    case IDC_BT_SEARCH:
        OnSearchButton();
        break;
    case IDC_BT_MENU:
        OnMenu(wMsg, wPara, lpPara);
        break;
    case IDC_BT_DEVICE_LIST:
        OnDeviceList(wMsg, wPara, lpPara);
        break;
    // A control with no action of its own beyond the click sound.
    case IDC_BT_CLICK_ONLY:
        PlaySoundEffect(0);
        break;
    default:
        // The contact views are asked first; the dial view gets just the messages they do not
        // handle.
        if (!HandleContactMSG(idControl, wMsg, wPara, lpPara)) HandleDialMSG(idControl, wMsg);
        break;
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void CPanelBluetoothMain::UpdateFrameState() {
    switch (m_iView) {
    case PHONE_VIEW_DEVICE: {
        const BOOL busy = m_bSearching || !m_bModuleReady;
        // A short interval keeps the busy picture turning smoothly; otherwise the page redraws
        // rarely.
        SetRefreshInterval(busy ? 30 : 500);
        if (busy) StepBusy();
        break;
    }
    case PHONE_VIEW_HISTORY:
        // The list is hidden while the call log arrives, and RenderHistoryView draws the busy
        // picture in its place.
        m_history.Show(!m_bCallLogSyncing, FALSE);
        SetRefreshInterval(m_bCallLogSyncing ? 30 : 500);
        if (m_bCallLogSyncing) StepBusy();
        break;
    case PHONE_VIEW_CONTACTS:
        UpdateContactFrame();
        break;
    case PHONE_VIEW_DIAL:
        m_btnDelete.Show(m_strDial.GetLength() > 0, FALSE);
        break;
    default:
        break;
    }
    // While the contact search keys are open, the menu and Home are off, so a tap meant for a key
    // cannot leave the view. Both are set on each frame and recover once the keys close.
    const BOOL keys = m_iView == PHONE_VIEW_CONTACTS && m_contacts.IsSearchKeysShown();
    m_menu.SetEnable(!keys);
    m_btnHome.SetEnable(!keys);
}

// Adds 5 degrees per frame, so a full turn takes 72 frames; 355 is followed by 0, which keeps the
// angle below 360.
void CPanelBluetoothMain::StepBusy() {
    m_fBusyAngle += 5.0f;
    if (m_fBusyAngle >= 360.0f) m_fBusyAngle = 0.0f;
}

// Changes just the rotation and keeps the place and scale from the layout. The angle is negated,
// so it turns towards negative rz as it grows.
void CPanelBluetoothMain::RenderBusy() {
    Transform t = m_imgBusy.GetCurrentTransform();
    t.rz = -m_fBusyAngle;
    m_imgBusy.SetTransform(t);
    m_imgBusy.Render();
}

void CPanelBluetoothMain::Render() {
    if (!BeginRender()) return;
    // Comes after BeginRender, so the busy angle advances only on frames that are drawn, and
    // before the controls, so changes to visibility count at once.
    UpdateFrameState();
    const float alpha = GetAlpha();
    if (CTextureGL* bg = Tex(GetSkin(), 604)) {
        const GLfloat c[4] = {alpha, alpha, alpha, alpha};
        DrawTextureNinePatch(bg, 0, 0, float(ScreenMetrics::Width() - 4), float(ScreenMetrics::Height() - 4),
                             20, c, TRUE, GL_MODULATE, TRUE);
    }
    m_btnContentBg.Render();
    m_menu.Render();
    m_btnHome.Render();
    // The background, menu and Home are common to all views; just the current view's own controls
    // are drawn on top.
    switch (m_iView) {
    case PHONE_VIEW_DEVICE:
        RenderDeviceView();
        break;
    case PHONE_VIEW_HISTORY:
        RenderHistoryView();
        break;
    case PHONE_VIEW_CONTACTS:
        RenderContactView();
        break;
    case PHONE_VIEW_DIAL:
        RenderDialView();
        break;
    default:
        break;
    }
    EndRender();
}

void CPanelBluetoothMain::RenderDeviceView() {
    m_devices.Render();
    m_btnSearch.Render();
    // The same condition as in UpdateFrameState, so the picture is drawn exactly while its angle
    // is stepped. "No Device Found" waits until the search has ended.
    if (m_bSearching || !m_bModuleReady) {
        RenderBusy();
    } else if (m_devices.GetItemCount() == 0) {
        m_lblNoDevice.Render();
        m_lblNoDeviceHint.Render();
    }
}

void CPanelBluetoothMain::RenderHistoryView() {
    m_history.Render();
    // Drawn after the list, which UpdateFrameState has hidden for as long as the syncing lasts.
    if (m_bCallLogSyncing) RenderBusy();
}
