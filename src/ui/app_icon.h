// The application icon: 32 x 32 pixels with a transparency mask.
#pragma once

#include "platform/win32/image.h"

win32::Bitmap AppIcon();
