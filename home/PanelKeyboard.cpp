#include "home/PanelKeyboard.h"

// What these do comes with the home screen; until then they do nothing.
void CPanelKeyboard::SetNotification(const KeyboardRequest*) {}
