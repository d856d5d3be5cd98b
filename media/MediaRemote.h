// The media controller as other threads reach it (the virtual unit's control commands): each call
// hands its request to the controller's window, so the controller itself runs on the UI thread.
#pragma once

#include <string>

// False without a controller or when it does not answer within 2 s.
bool DescribeMediaController(std::string* state);
// A command of the controller's command set whose parameter is a plain value (no pointer).
bool PostMediaControllerCommand(int command, long param);
// The video window at its normal size or full screen.
bool PostMediaVideoSize(bool fullScreen);
