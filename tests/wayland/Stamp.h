#pragma once

#include <QSize>

// Reads the number stamp_client.c paints on its pictures: ten blocks across
// the top sixth of the screen, the first always bright and the last always
// dark, the eight between them the number's bits (most significant first),
// bright for 1. `bright(x, y)` tells whether a picture of `size` is bright
// at a point. Returns -1 when the picture is not the client's.
template <typename Bright> int readStamp(QSize size, Bright bright)
{
    if (size.isEmpty())
        return -1;
    const int y = size.height() / 12;
    const auto block = [&](int index) { return bright((2 * index + 1) * size.width() / 20, y); };
    if (!block(0) || block(9))
        return -1;
    int number = 0;
    for (int index = 1; index <= 8; ++index)
        number = number << 1 | (block(index) ? 1 : 0);
    return number;
}
