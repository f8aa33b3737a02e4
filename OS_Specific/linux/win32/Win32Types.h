#pragma once
// The Win32 scalar and handle types, as our Linux layer defines them: the same
// widths as on 64-bit Windows (DWORD 32 bits, pointers and the message
// parameters 64), so that records keep their Windows sizes.

#include <cstdint>

using BOOL = int;
using BYTE = unsigned char;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;
using HANDLE = void*;

// A window of the layer: a dialog or a chooser while it is open (Window.h).
struct HWND__;
using HWND = HWND__*;

// A module handle. Linux has no such handle: the layer ignores it, and the
// library's own handle is null there.
using HINSTANCE = void*;
using HMODULE = HINSTANCE;

// The calling convention of functions handed to Windows; Linux has one only.
#ifndef CALLBACK
#define CALLBACK
#endif
