#include "home/PanelExplorer.h"

// What these do comes with the home screen; until then they do nothing.
void CPanelExplorer::SetNotification(const ExplorerRequest*) {}
