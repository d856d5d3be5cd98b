// The phone page (0x40000): a menu down the left side and four views beside it — the devices
// (search, pair, connect, forget), the call history, the contacts and the dialer. The page never
// talks to the stack: it calls the exported BT_ functions and sends Bluetooth commands to the
// controller, which calls the operations below when an event changes what the page shows.
//
// Rows of the device, contact and search-result lists point to copies the page owns, freed with
// their rows, so a new discovery or download never frees what a row shows.
#pragma once

#include <memory>
#include <vector>

#include "bluetooth/BtEventMsg.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"

enum PhoneView : int {
    PHONE_VIEW_DEVICE = 1,
    PHONE_VIEW_HISTORY = 2,
    PHONE_VIEW_CONTACTS = 3,
    PHONE_VIEW_DIAL = 4,
};

// 3 and 4 are accepted and behave like 0.
enum PhonebookState : int {
    PHONEBOOK_NONE = 0,
    PHONEBOOK_DOWNLOADING = 1,
    PHONEBOOK_PRESENT = 2,
};

// Control ids (HandleControlMSG).
enum PhonePageControl : int {
    IDC_BT_DIAL_KEY_1 = 519, // 519..527 keys 1..9
    IDC_BT_DIAL_KEY_0 = 528,
    IDC_BT_DIAL_KEY_STAR = 529,
    IDC_BT_DIAL_KEY_HASH = 530,
    IDC_BT_DIAL = 531,
    IDC_BT_DIAL_DELETE = 534,
    IDC_BT_CONTACT_LIST = 550,
    IDC_BT_DOWNLOAD = 553,
    IDC_BT_CANCEL = 554,
    IDC_BT_CALL_CONFIRM = 565,
    IDC_BT_HISTORY_LIST = 566,
    IDC_BT_NUMBER_LIST = 573,
    IDC_BT_CLICK_ONLY = 580,
    IDC_BT_SEARCH = 581,
    IDC_BT_MENU = 585,
    IDC_BT_DEVICE_LIST = 591,
    IDC_BT_NAME_SEARCH = 592,
    IDC_BT_RESULT_LIST = 596,
    IDC_BT_SYNC = 602,
    IDC_BT_HOME = 500,
    IDC_PANEL_KEYBOARD = 5592,
};

class CPanelBluetoothMain : public CPanelGL {
  public:
    CPanelBluetoothMain();
    ~CPanelBluetoothMain() override;

    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnGestureMsg(WPARAM gesture) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // ---- called by the Bluetooth controller: devices and connections ----
    void ClearDeviceList();
    void AddPairedDeviceItem(const BtDeviceRecord* record);
    void AddFoundDeviceItem(const BtDeviceRecord* record);
    void SetModuleReady(BOOL ready);
    void OnInquiryFinished();
    void RestoreDeviceControls();
    void OnA2dpConnected(BOOL connected);
    void OnHandsFreeConnected(BOOL connected);
    // Deletes the phone's stored phonebook file; returns the delete's result (0 for no record).
    BOOL DeleteStoredPhonebook(const BtDeviceRecord* record);

    // ---- called by the Bluetooth controller: contacts and call history ----
    void ClearContactList();
    void AddContactItem(const PhonebookEntry* entry);
    void SetPhonebookState(int count);
    int GetPhonebookState() const { return m_iPhonebookState; }
    void SetStoredPhonebookLoaded(BOOL flag) { m_bStoredPhonebookLoaded = flag; }
    void OnPhonebookSyncStarted();
    void OnPhonebookSyncEnded(int count);
    void RequestPhonebookDownload();
    void ClearCallLogList();
    void AddCallLogItem(const CallLogEntry* entry, BOOL flag);

    // ---- the page's own operations ----
    void SelectView(int view);
    void ShowNumberList(BOOL show, const PhonebookEntry* entry);
    int SearchContacts(const WCHAR* query);
    void AppendDialChar(WCHAR c);
    void DeleteDialChars(int n);
    void SetDialString(const WCHAR* text);
    // The per-frame state of the current view (visibility, time-outs, refresh interval, busy
    // image); Render runs it before drawing.
    void UpdateFrameState();

    // ---- state for tests ----
    int GetView() const { return m_iView; }
    int GetEntryMode() const { return m_iEntryMode; }
    BOOL IsModuleReady() const { return m_bModuleReady; }
    BOOL IsSearching() const { return m_bSearching; }
    BOOL IsProfileConnected() const { return m_bProfileConnected; }
    int GetHandsFreeLink() const { return m_iHandsFreeLink; }
    BOOL IsDownloadAsked() const { return m_bDownloadAsked; }
    BOOL IsPhonebookSyncing() const { return m_bPhonebookSyncing; }
    BOOL IsCallLogSyncing() const { return m_bCallLogSyncing; }
    BOOL IsSearchResultMode() const { return m_bSearchResultMode; }
    BOOL IsStoredPhonebookLoaded() const { return m_bStoredPhonebookLoaded; }
    DWORD GetDownloadStartTime() const { return m_dwDownloadStartTime; }
    DWORD GetNumberListTime() const { return m_dwNumberListTime; }
    const CWString& GetDialString() const { return m_strDial; }
    const CWString& GetLastDialled() const { return m_strLastDialled; }
    float GetBusyAngle() const { return m_fBusyAngle; }
    CListBoxGL& MenuList() { return m_menu; }
    CListBoxGL& DeviceList() { return m_devices; }
    CListBoxGL& ContactList() { return m_contacts; }
    CListBoxGL& ResultList() { return m_results; }
    CListBoxGL& NumberList() { return m_numbers; }
    CListBoxGL& HistoryList() { return m_history; }
    CButtonGL& SearchButton() { return m_btnSearch; }
    CButtonGL& HomeButton() { return m_btnHome; }
    CButtonGL& DownloadButton() { return m_btnDownload; }
    CButtonGL& CancelButton() { return m_btnCancel; }
    CButtonGL& NameSearchButton() { return m_btnNameSearch; }
    CButtonGL& SyncButton() { return m_btnSync; }
    CButtonGL& NumberDisplay() { return m_btnDisplay; }
    CButtonGL& DialButton() { return m_btnDial; }
    CButtonGL& DeleteButton() { return m_btnDelete; }
    CButtonGL& DialKey(int i) { return m_keys[i]; } // 0..8 keys 1..9, 9 "0", 10 "*", 11 "#"
    static void ResetLastDeviceAction() { s_dwLastDeviceAction = 0; }

  private:
    // Owned copies behind the rows of one list, freed when the list is emptied.
    template <typename T> struct RowRecords {
        std::vector<std::unique_ptr<T>> items;
        T* Add(const T& r) {
            items.push_back(std::make_unique<T>(r));
            return items.back().get();
        }
        void Clear() { items.clear(); }
    };

    // Design-pixel layout: the menu column on the left, the content area beside it.
    static constexpr float kMenuW = 220;
    static constexpr float kContentW = 800 - kMenuW;
    static constexpr float kContentX = kMenuW / 2; // centre of the content area, from the screen centre
    static constexpr float kContentY = -20;

    static ListBoxParams DeviceListParams();
    BOOL HandleContactMSG(int idControl, int wMsg, int wPara, void* lpPara);
    void HandleDialMSG(int idControl, int wMsg);
    void UpdateContactFrame();
    void StepBusy();
    void LayoutMenu();
    void LayoutDeviceView();
    void LayoutContactViews();
    void LayoutDialView();
    void MakeList(CListBoxGL& list, int id, const ListBoxParams& p, float x, float y);
    // A size other than the picture's, with the touch rectangle made again for it at the place.
    static void Resize(CButtonGL& b, int width, int height);
    void MakeButton(CButtonGL& b, int id, int normal, int pressed, int selected, int disabled, float x,
                    float y);
    void AddMenuItem(int key);
    void RemoveMenuItem(int key);
    void SetMenuMarkers(int view);
    void SetSearchCaption();
    void FitSyncButton();
    void ApplyViewVisibility();
    void ApplyContactVisibility(BOOL timedAll);
    void HideContactControls();
    void HideDialControls();

    void OnMenu(int wMsg, int wPara, void* lpPara);
    void OnSearchButton();
    void OnDeviceList(int wMsg, int wPara, void* lpPara);
    void OnKeyboardResult(const WCHAR* text);
    void OnSyncButton();
    void StartCallLogDownload();
    void LeaveSearchResultMode();
    void AskToCallHistoryItem();
    void StartDownload();
    void RefreshDialDisplay();
    void CloseContactTransients();
    BOOL DownloadStartPassed() const;

    void RenderDeviceView();
    void RenderHistoryView();
    void RenderContactView();
    void RenderDialView();
    void RenderBusy();

    // State.
    int m_iView;
    int m_iPhonebookState;
    int m_iHandsFreeLink;
    BOOL m_bDownloadAsked;
    BOOL m_bModuleReady;
    DWORD m_dwModuleReadyTime;
    BOOL m_bProfileConnected;
    BOOL m_bSearching;
    DWORD m_dwDownloadStartTime;
    int m_iEntryMode;
    BOOL m_bSearchResultMode;
    DWORD m_dwNumberListTime;
    BOOL m_bCallLogSyncing;
    BOOL m_bStoredPhonebookLoaded;
    BOOL m_bPhonebookSyncing;
    CWString m_strDial;
    CWString m_strLastDialled;
    CWString m_strSearchText;
    float m_fBusyAngle;
    static DWORD s_dwLastDeviceAction;

    RowRecords<BtDeviceRecord> m_deviceRecords;
    RowRecords<PhonebookEntry> m_contactRecords;
    RowRecords<PhonebookEntry> m_resultRecords;

    // Controls.
    CListBoxGL m_menu;
    CButtonGL m_btnHome;
    CButtonGL m_btnContentBg;
    CButtonGL m_btnSearch;
    CListBoxGL m_devices;
    CImageGL m_imgBusy;
    CButtonGL m_lblNoDevice;
    CButtonGL m_lblNoDeviceHint;
    CListBoxGL m_history;
    CListBoxGL m_contacts;
    CListBoxGL m_results;
    CListBoxGL m_numbers;
    CButtonGL m_btnDownload;
    CButtonGL m_btnCancel;
    CButtonGL m_btnNameSearch;
    CButtonGL m_btnSync;
    CButtonGL m_btnDialBg;
    CButtonGL m_btnDisplay;
    CButtonGL m_btnDelete;
    CButtonGL m_btnDial;
    CButtonGL m_keys[12];
    CButtonGL m_lblLetters[9]; // under 2..9 and 0
    CButtonGL m_cells[9];

    // Images the rows and buttons draw (the skin owns the textures).
    CImageGL m_imgMenuIcon[4][2];
    CImageGL m_imgMarkerOff;  // 68
    CImageGL m_imgMarkerOn;   // 83
    CImageGL m_imgHomeIcon;   // 205
    CImageGL m_imgSearchIcon; // 272
    CImageGL m_imgFound;      // 1211
    CImageGL m_imgPaired;     // 1212
    CImageGL m_imgRight1401, m_imgRight1402;
    CImageGL m_imgContact[2];    // 1201, 1202
    CImageGL m_imgNumberType[4]; // 549, 547, 548, 518
    CImageGL m_imgCall[7];       // 1208, 1209, 1206, 1207, 1213, 1214, 1201
    CImageGL m_imgNameSearch;    // 13
    CImageGL m_imgDialIcon;      // 1105
};
