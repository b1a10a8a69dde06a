// GUI test programs keep the X libraries mapped as the window layer's
// programs do; the one list lives with the layer.
#include "platform/ui/resident_x_libraries.cpp"
