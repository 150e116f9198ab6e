#include "search/clock.h"
#include <cstdint>
#include "platform/system.h"

int get_time_ms() { return (int)(uint32_t)system_clock_ms(); }
