// The radio tile of the home page (tile type 61): the radio kind and band as its title, the
// frequency with its unit and the station name, kept up to date by the radio main page.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/WString.h"
#include "home/WidgetGL.h"

class CWidgetRadioCore : public CWidgetGL {
  public:
    CWidgetRadioCore();
    ~CWidgetRadioCore() override;
    BOOL Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                int nCmdShow) override;
    void Render() override;
    void OperateControl(int idControl, int idOperation, void* lpara) override;

    int GetWidgetType() const { return m_idWidgetType; }
    int GetBand() const { return m_iBand; }
    const WCHAR* TitleCaption() const { return m_txtTitle.GetCaption(); }
    const WCHAR* FrequencyCaption() const { return m_txtFreq.GetCaption(); }
    const WCHAR* StationCaption() const { return m_txtStation.GetCaption(); }
    BOOL IsStationShown() const { return m_txtStation.IsShown(); }
    CButtonGL& FrequencyLine() { return m_txtFreq; }

  private:
    void UpdateFrequency();
    void UpdateTitle();
    void Relayout();

    CImageGL m_imgNormal, m_imgTouched;
    CButtonGL m_txtTitle, m_txtFreq, m_txtStation;
    int m_idWidgetType = 3; // 3 FM/AM radio, 21 DAB
    int m_iBand = 0;        // 0 FM, 1 AM
    CWString m_strStation, m_strUnit, m_strFreq;
};
