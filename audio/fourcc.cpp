/*
 * Packs up to the first four characters of a string into a FOURCC, blank-padded, optionally
 * upper-cased.
 */
#include <cctype>

#include "audio/mmio.h"

FOURCC mmioStringToFOURCC(const char* text, UINT flags) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; text && i < 4 && text[i] != '\0'; ++i) {
    c[i] = (flags & MMIO_TOUPPER) ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))) : text[i];
  }
  return mmioFOURCC(c[0], c[1], c[2], c[3]);
}
