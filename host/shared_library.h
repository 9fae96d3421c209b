#pragma once

#include <initializer_list>
#include <string_view>

namespace morvane::host {

// libepoxy loads the GL libraries itself on first use and aborts the program when it cannot. Loading
// them first turns a missing or broken library into a message.
// Loads the first of the libraries (by soname, found as the dynamic loader finds them) that loads, and
// keeps it loaded until the program ends, so that libepoxy's own load of it cannot fail later. When none
// loads, throws std::runtime_error "cannot load WHAT: REASON", with the loader's reason for each.
void loadSharedLibrary(std::initializer_list<const char*> sonames, std::string_view what);

}  // namespace morvane::host
