// The tile page inside the home page: builds the tiles of the fixed layout, draws them (the
// touched and the focused tile last), relays tile updates, and turns a tile tap into a page switch
// under the rules of a phone call and of the CarPlay and Android Auto sessions.
#pragma once

#include "gl/KeyedList.h"
#include "gl/PanelGL.h"

class CWidgetGL;

// One row of the layout: {tile type, width, height, centre x, centre y, shown (low byte)}, design
// pixels of 800 x 480, centre in GL coordinates of the page.
struct HomeWidgetRow {
    int32_t type, width, height, x, y, shown;
};
extern const HomeWidgetRow HomeWidgetLayout[9];
extern const HomeWidgetRow HomeVehicleTileRow;

class CPanelWidget : public CPanelGL {
  public:
    CPanelWidget();
    ~CPanelWidget() override;

    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnGesture(const void*) override { return FALSE; }
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        FadeInOnEnter(param, type, reference);
    }
    void OnQuitPanel(int param, int type, CObjectGL* reference) override {
        FadeOutOnQuit(param, type, reference);
    }
    void OnPhoneCallState(BOOL active, LPARAM kind) override;
    void OnGestureMsg(WPARAM) override {}
    BOOL OnKey(DWORD, DWORD) override { return TRUE; }
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    BOOL InitializeWidget(const HomeWidgetRow* table, int count);
    BOOL CreateWidget(int type, int width, int height, float x, float y, int shown);
    void OperateWidget(int tileType, int idControl, int idOperation, void* lpara);
    CWidgetGL* GetWidget(int tileType) const;
    void OnAvailableSourceChanged(int index, int value);
    // Shows the vehicle tile while a CAN box is fitted.
    void SetCanBusPresent(BOOL flag);

    CKeyedList& Widgets() { return m_listWidgets; }
    CWidgetGL* GetTouchedWidget() const { return m_pTouched; }
    BOOL IsPhoneCall() const { return m_bPhoneCall; }
    int GetCarPlayEntry() const { return m_nCarPlay; }
    int GetAndroidAutoEntry() const { return m_nAndroidAuto; }

  private:
    void DeleteWidgets();

    CKeyedList m_listWidgets; // CWidgetGL*, owned, keyed by tile type
    CWidgetGL* m_pTouched = nullptr;
    BOOL m_bPhoneCall = 0;
    BOOL m_bCanBus = 0;
    int m_nCarPlay = 0;
    int m_nAndroidAuto = 0;
    int m_niPod = 0;
};
