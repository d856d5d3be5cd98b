/*
 * Looks up the controller's window at each call and turns the request into a message: the query is
 * sent and waits for the answer, while commands are posted and return at once, so their true means
 * queued, not carried out.
 */
#include "media/MediaRemote.h"

#include "media/PanelMediaWrapper.h"

bool DescribeMediaController(std::string* state) {
    HWND wnd = CPanelMediaWrapper::GetControllerWindow();
    if (!wnd || !state) return false;
    DWORD_PTR result = 0;
    return SendMessageTimeout(wnd, CPanelMediaWrapper::MSG_DESCRIBE, 0, reinterpret_cast<LPARAM>(state), 0,
                              2000, &result) &&
           result;
}

bool PostMediaControllerCommand(int command, long param) {
    HWND wnd = CPanelMediaWrapper::GetControllerWindow();
    return wnd && PostMessage(wnd, CPanelMediaWrapper::MSG_COMMAND, static_cast<WPARAM>(command),
                              static_cast<LPARAM>(param));
}

bool PostMediaVideoSize(bool fullScreen) {
    HWND wnd = CPanelMediaWrapper::GetControllerWindow();
    return wnd && PostMessage(wnd, CPanelMediaWrapper::MSG_VIDEO_SIZE, fullScreen ? 1 : 0, 0);
}
