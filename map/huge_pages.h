// Large pixel buffers backed by huge pages where the kernel offers them: the map and its tiles
// (16 MB each) are written in rows 8 KB apart, a 4 KB page every half row, so that drawing
// labels and cells costs an address translation per row in small pages.
#pragma once

class QPainter;

// Asks the kernel to back the pixels of the image painter paints on (a raster image of at
// least 4 MB) with huge pages, once for each buffer; the pixels stay as they are. Does nothing
// for other devices, or where the kernel has no huge pages.
void BackWithHugePages(QPainter &painter);
