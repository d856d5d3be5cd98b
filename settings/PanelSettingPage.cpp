#include "settings/PanelSettingPage.h"

#include "platform/Log.h"

void CPanelSettingEmpty::SaySo() {
    if (m_bSaidSo) return;
    m_bSaidSo = 1;
    DebugPrintf(u"WAR:[CPanelSettingEmpty]: settings page %d (%s) is not built yet\r\n", GetIndex(),
                m_pszName ? m_pszName : u"");
}

void CPanelSettingEmpty::Render() {
    SaySo();
}

void CPanelSettingEmpty::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    SaySo();
}
