// Rectangle packer objects and the rectpack_ exports.
#include "tarvo/tarvo.h"

rect_packer* rectpack_create(int32_t, int32_t, int32_t) { return nullptr; }
int32_t rectpack_delete(rect_packer*) { return -1; }
int32_t rectpack_reset(rect_packer*, int32_t, int32_t, int32_t) { return -1; }
int32_t rectpack_clear(rect_packer*) { return -1; }
int32_t rectpack_setmethod(rect_packer*, int32_t) { return -1; }
int64_t rectpack_getcount(rect_packer*) { return 0; }
int32_t rectpack_getpacksize(rect_packer*, int32_t*, int32_t*) { return -1; }
int32_t rectpack_pack(rect_packer*, pack_item*, int32_t*) { return -1; }
int32_t rectpack_removeblock(rect_packer*, rect*) { return -1; }
