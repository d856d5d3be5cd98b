// The MAC-address page (0x260000): a technician types the unit's CarPlay MAC address on a
// hexadecimal keypad and stores it through the CarPlay adapter. The core shows it while the
// adapter waits for an address.
#pragma once

#include <string>

#include "gl/ButtonGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"

class CCarplayAdapter;

constexpr int IDC_SETMAC_DIGIT0 = 1210;  // "0" .. "9" are 1210 .. 1219
constexpr int IDC_SETMAC_LETTERA = 1220; // "A" .. "F" are 1220 .. 1225
constexpr int IDC_SETMAC_BACK = 1229;
constexpr int IDC_SETMAC_OK = 1232;

class CPanelSetMAC : public CPanelGL {
  public:
    static constexpr size_t kMaxDigits = 12;
    static constexpr int kKeyCount = 18;

    CPanelSetMAC();
    ~CPanelSetMAC() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // Stores the typed address when it has all 12 digits; the adapter's result, 0 otherwise.
    int SetMAC();
    const std::u16string& GetTypedText() const { return m_strText; }
    // Tests give their own adapter; the program's is the adapter's single instance.
    void SetAdapter(CCarplayAdapter* adapter) { m_pAdapter = adapter; }
    CButtonGL* GetKey(int index) { return index >= 0 && index < kKeyCount ? &m_keys[index] : nullptr; }

  private:
    CButtonGL m_keys[kKeyCount];
    std::u16string m_strText;
    CCarplayAdapter* m_pAdapter = nullptr;
};
