// Stand-ins for the application object's frame and GL state until the render code defines them
// in its own file: delete this file then.
#include "core/GUI_Quorel.h"

void CGUI_Quorel::InitGLState() {
    CRenderSurfaceGL::InitScreenGLState(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

void CGUI_Quorel::RenderFrame() {} // no current panel: nothing is drawn and the timeout stays
