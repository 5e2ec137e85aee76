// Draws an encoder's symbol as the settings dialog does, (size + 4) pixels square with a light
// margin of 2 modules, scaled up so that zbarimg reads it, and saves it as a PNG.
#ifndef TESTS_JURISLINE_MODEL_QR_PNG_H_
#define TESTS_JURISLINE_MODEL_QR_PNG_H_

#include <string>

class KVQrEncoder;

namespace qrtest {

// scale: pixels per module. False when the file could not be written.
bool WriteSymbolPng(const KVQrEncoder &qr, const std::string &path, int scale = 4);

} // namespace qrtest

#endif
