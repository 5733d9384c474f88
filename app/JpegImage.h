#pragma once
// JPEG decoding with libjpeg into a QImage (the About box's picture).

#include <QByteArray>
#include <QImage>

namespace talvena {

// A null image when the data is not a JPEG libjpeg can decode; never aborts the program.
QImage DecodeJpeg(const QByteArray& data);

}  // namespace talvena
