#pragma once
// The Win32 calls that win_one4All is written over. On Windows they are the
// platform's own; on Linux our layer in OS_Specific/linux/win32 stands in for
// the same names, so that one source serves both targets.

#ifdef _WIN32
#include <windows.h>
// WIN32_LEAN_AND_MEAN leaves these out of windows.h.
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#else
#include "OS_Specific/linux/win32/Win32.h"
#endif
