// JUCE loads the X libraries at run time and unloads them when its last
// window system user goes. Xlib keeps some memory for the life of the process
// through its own globals; once the library is unmapped, the leak checker no
// longer sees those globals and reports that memory as leaked, without a
// module name to tell whose it is. The window layer's programs and the GUI
// test programs link this file to keep exactly those libraries mapped to the
// end (RTLD_NODELETE), so the checker sees what they hold. Every other library (effect modules above all) still
// unloads as it would in the plug-in.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct ResidentXLibraries {
  ResidentXLibraries() {
    for (const char* name : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1",
                             "libXrandr.so.2"})
      dlopen(name, RTLD_NOW | RTLD_NODELETE);  // a missing library is JUCE's to report
  }
} residentXLibraries;

}  // namespace
