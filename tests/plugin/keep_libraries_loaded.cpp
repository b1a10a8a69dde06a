// JUCE unloads the X libraries when it shuts down, and the memory those
// libraries keep for the life of the process then looks leaked to the leak
// checker. GUI test programs keep every library loaded to the end instead.

extern "C" int dlclose(void*) { return 0; }
