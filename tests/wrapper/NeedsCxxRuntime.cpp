// A library linked as the toolchain links by default, so that it needs the
// shared C++ runtime: the dependency check must refuse it.
#include <string>

std::string greeting(const std::string& name) { return "hello, " + name; }
