// Tarnwick: analyses the Area and A/R curves of a flow passage with natural
// cubic splines.  Reads InputForTarnwickflow.dat from the working directory
// and writes Area_A_overR_Tarnwickflow.dat and UnifiedData_Tarnwickflow.dat.
#include "stages.h"

int main() { return tarnwick::run(); }
