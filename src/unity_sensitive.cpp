// The sensitive_ exports.
#include "core/boundary.h"
#include "tarvo/tarvo.h"

sensitive_handle* sensitive_read_file(const char*, uint8_t) { return nullptr; }
sensitive_handle* sensitive_read_asset(const char*, const char*, uint8_t) { return nullptr; }
sensitive_handle* sensitive_read_mem(mem_block, uint8_t) { return nullptr; }
void sensitive_dispose(sensitive_handle*) {}
bool sensitive_find(sensitive_handle*, const char*, int32_t) { return false; }
void sensitive_censor(sensitive_handle*, char*, int32_t*) {}
void sensitive_exclude(sensitive_handle*, const char*, int32_t) {}
void sensitive_setmode(sensitive_handle*, int32_t) {}
