#include "search/clock.h"
#include <sys/time.h>
#include <cstdint>

int get_time_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (int)(uint32_t)((uint64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000);
}
