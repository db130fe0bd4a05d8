/* Packs a few dozen random blocks into a 512 x 512 atlas page and draws the
 * layout as an SVG picture in workdir. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "demo.h"

/* Gives 48 blocks of seeded random size to one packer, reports which found a place, draws them and
   hands one back. The items array carries the state: the demo fills in tag and size, rectpack_pack
   adds x, y and packed, and the later steps tell placed from unplaced by packed. Questions to the
   packer must come before rectpack_delete, while write_svg needs just the array and the extent. */
#define DEMO_PAGE 512
#define DEMO_ITEMS 48

/* A small fixed-seed generator, so that every run draws the same page. */
static uint32_t demo_random(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    /* The low bits of such a generator repeat after short cycles, so the lowest 8 are dropped. */
    return *state >> 8;
}

static void write_svg(const char* path, const pack_item* items, int count, int32_t used_w,
                      int32_t used_h) {
    FILE* f = fopen(path, "w");
    if (f == NULL) {
        printf("rectpack: cannot write %s\n", path);
        return;
    }
    fprintf(f,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
            "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\">\n",
            DEMO_PAGE, DEMO_PAGE, DEMO_PAGE, DEMO_PAGE);
    fprintf(f, "<rect width=\"%d\" height=\"%d\" fill=\"#f4f4f4\" stroke=\"#888\"/>\n", DEMO_PAGE,
            DEMO_PAGE);
    fprintf(f,
            "<rect width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#c33\" "
            "stroke-dasharray=\"6 4\"/>\n",
            (int)used_w, (int)used_h);
    for (int i = 0; i < count; ++i) {
        const pack_item* it = &items[i];
        /* An unplaced item still has x and y at 0 and would be drawn in the corner over others. */
        if (it->packed != 1) continue;
        /* 47 and 360 share no factor, so the 48 tags get 48 different hues: tag 1 gives 47, tag 8
           gives 376 - 360 = 16. */
        const unsigned hue = (unsigned)(it->tag * 47) % 360u;
        fprintf(f,
                "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" "
                "fill=\"hsl(%u,60%%,70%%)\" stroke=\"#333\"/>\n",
                (int)it->x, (int)it->y, (int)it->w, (int)it->h, hue);
        fprintf(f,
                "<text x=\"%d\" y=\"%d\" font-size=\"%d\" text-anchor=\"middle\" "
                "dominant-baseline=\"central\">%d</text>\n",
                (int)(it->x + it->w / 2), (int)(it->y + it->h / 2),
                it->w < 24 || it->h < 24 ? 8 : 12, (int)it->tag);
    }
    fprintf(f, "</svg>\n");
    fclose(f);
    printf("rectpack: layout written to %s\n", path);
}

void demo_rectpack(const char* workdir) {
    pack_item items[DEMO_ITEMS];
    uint32_t seed = 2024;
    for (int i = 0; i < DEMO_ITEMS; ++i) {
        /* packed must start at 0, since tight packing skips an item that already has 1. */
        memset(&items[i], 0, sizeof items[i]);
        items[i].tag = i + 1;
        /* The remainder is 0 to 80, so sides run from 16 to 96. */
        items[i].w = 16 + (int32_t)(demo_random(&seed) % 81u);
        items[i].h = 16 + (int32_t)(demo_random(&seed) % 81u);
    }

    rect_packer* packer = DEMO_FN(rectpack_create)(DEMO_PAGE, DEMO_PAGE, 2);
    DEMO_FN(rectpack_setmethod)(packer, TARVO_PACK_TIGHT);
    int32_t count = DEMO_ITEMS;
    const int32_t rc = DEMO_FN(rectpack_pack)(packer, items, &count);
    int32_t used_w = 0, used_h = 0;
    DEMO_FN(rectpack_getpacksize)(packer, &used_w, &used_h);
    printf(
        "rectpack_pack of %d random blocks (16..96) into %dx%d, spacing 2: %d, %lld placed, "
        "extent %dx%d\n",
        DEMO_ITEMS, DEMO_PAGE, DEMO_PAGE, (int)rc, (long long)DEMO_FN(rectpack_getcount)(packer),
        (int)used_w, (int)used_h);
    int64_t area = 0;
    for (int i = 0; i < DEMO_ITEMS; ++i) {
        if (items[i].packed == 1)
            area += (int64_t)items[i].w * items[i].h;
        else
            printf("  block %d (%dx%d) did not fit\n", (int)items[i].tag, (int)items[i].w,
                   (int)items[i].h);
    }
    /* With nothing placed the extent is 0 x 0, and the test avoids a division by zero. */
    printf("  placed area covers %.1f%% of the extent\n",
           used_w > 0 && used_h > 0 ? 100.0 * (double)area / ((double)used_w * used_h) : 0.0);

    char path[1024];
    snprintf(path, sizeof path, "%s/rectpack.svg", workdir);
    write_svg(path, items, DEMO_ITEMS, used_w, used_h);

    /* A block given back under tight packing is not merged (an error is
     * logged), but its space is free again. */
    for (int i = 0; i < DEMO_ITEMS; ++i) {
        if (items[i].packed != 1) continue;
        rect block = {items[i].x, items[i].y, items[i].w, items[i].h};
        /* The rect must be that of a placed block, without the spacing, or it is refused. Tight
           packing answers 0 even for a block it takes back, so the count, one lower, is what shows
           the removal. */
        const int32_t removed = DEMO_FN(rectpack_removeblock)(packer, &block);
        printf("rectpack_removeblock of block %d: %d, %lld left\n", (int)items[i].tag, (int)removed,
               (long long)DEMO_FN(rectpack_getcount)(packer));
        break;
    }
    DEMO_FN(rectpack_delete)(packer);
}
