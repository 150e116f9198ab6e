// Wall-clock milliseconds as a wrapping 32-bit count: only differences are used.
#pragma once

int get_time_ms();
