// Oxmere: analyses the Area and A/R curves of a flow passage as Bezier
// curves.  Reads InputForOxmereflow.dat from the working directory and
// writes Area_A_overR_Oxmereflow.dat and UnifiedData_Oxmereflow.dat there.
// Exit status 1 after a complete run, 2 after any error.
#include "stages.h"

int main() { return oxmere::run(); }
