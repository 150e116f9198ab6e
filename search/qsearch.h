// Quiescence search: captures that do not lose material, quiet checks at its
// first levels, evasions in check; the stand-pat score otherwise.
#pragma once
#include "board/types.h"

struct SearchWorker;

void qsearch(SearchWorker& w);
