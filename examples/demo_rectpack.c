#include "demo.h"

void demo_rectpack(const char* workdir) { (void)workdir; }
