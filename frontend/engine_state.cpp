#include "frontend/engine_state.h"

EngineState engine;
