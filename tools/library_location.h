// Where the component library lives relative to the tool.
#ifndef ORRERY_TOOLS_LIBRARY_LOCATION_H_
#define ORRERY_TOOLS_LIBRARY_LOCATION_H_

#include <string>

namespace orrery::tools {

// FindComponentLibrary gives the absolute path of the component library
// for the running tool: the library's file (its SONAME) in the tool's own
// directory, as in the build tree, else in the library directory that the
// install layout puts beside the tool's (../lib/<arch> from bin/). Throws
// InputError naming the places looked at when neither exists.
std::string FindComponentLibrary();

// ResolveLibraryPath makes a path given by the user absolute, so that it is
// loaded from there and never searched for.
std::string ResolveLibraryPath(const std::string& path);

}  // namespace orrery::tools

#endif  // ORRERY_TOOLS_LIBRARY_LOCATION_H_
