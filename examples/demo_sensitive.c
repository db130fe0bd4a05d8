#include "demo.h"

void demo_sensitive(const char* workdir) { (void)workdir; }
