// Starting piece-square tables (centipawns; see eval.cpp for the layout).
#pragma once
#include <cstdint>

namespace korvel::strong {

extern const int16_t PESTO_MG[6][64];
extern const int16_t PESTO_EG[6][64];

}  // namespace korvel::strong
