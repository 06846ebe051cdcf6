#include "ui/app_icon.h"

// Replaced by the icon decoded from the embedded icon file.
win32::Bitmap AppIcon() { return {}; }
