// The program's version, as the version dialog and `quillomby --version` show it. The build sets
// it from the project's version in CMakeLists.txt, which the package carries as well.
#pragma once

#ifndef QUILLOMBY_VERSION
#error "the build defines QUILLOMBY_VERSION (src/CMakeLists.txt)"
#endif

inline constexpr char kQuillombyVersion[] = QUILLOMBY_VERSION;
