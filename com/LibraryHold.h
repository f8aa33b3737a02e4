#pragma once
// Keeps the library that holds this code loaded while one of its own threads runs.
// On Windows a library can be unloaded while such a thread lives, and the unloading
// thread holds the loader lock, under which that thread can neither be joined nor
// end: so the worker holds its library itself and lets go only as it ends. Linux
// joins the worker while the library's destructors run, and needs no hold.

namespace tovrin {
namespace com {

// Effects: takes a reference on the library (DLL) that holds this code; none when the
// code is linked into the main program, or on Linux. Returns what to pass to
// endThreadReleasingLibrary (empty when nothing is held). Never throws: without a
// hold the thread still works. The thread that is to end with it.
void* holdThisLibrary();

// Requires: the last call of the thread that took `hold`, with nothing left to destroy
// on its stack. Effects: with a hold, frees it and ends the calling thread without
// returning, so that no code of the library runs after the library may be gone;
// without one, returns. Never throws.
void endThreadReleasingLibrary(void* hold);

} // namespace com
} // namespace tovrin
