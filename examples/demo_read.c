#include "demo.h"

void demo_read(const char* workdir) { (void)workdir; }
