// Umbrella header: the unit's operating-system interface as the program sees it.
#pragma once

#include "platform/Types.h"
#include "platform/Kernel.h"
#include "platform/Text.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Driver.h"
#include "platform/Com.h"
#include "platform/Imaging.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "platform/Process.h"
#include "platform/Metrics.h"
#include "platform/Unit.h"
#include "platform/Window.h"
#include "platform/Display.h"
