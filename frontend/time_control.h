#pragma once
struct TimeControl;
void set_time_limits(TimeControl& tc, int hply);
