// The Win32 API as the Windows host files and the Windows desktop use it: wide-character names,
// no min and max macros, and the lean set of headers. They include this first instead of
// <windows.h>; the win32 stand-ins' headers must not be seen beside it, as it takes their names.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
